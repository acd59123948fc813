#pragma once
// Small helpers for top-level windows that belong to another window without
// being its Qt child (a Qt child window would be disabled with its owner,
// and a dimmed panel must not disable the popups and progress boxes over it).

class QWidget;

namespace gui {

// Keeps window above owner (the window system's transient-for relation)
// and centres it over owner the first time it is shown.
void KeepAbove(QWidget* window, QWidget* owner);

}  // namespace gui
