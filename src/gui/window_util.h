#pragma once
// Small helpers for top-level windows that belong to another window without
// being its Qt child (a Qt child window would be disabled with its owner,
// and a dimmed panel must not disable the popups and progress boxes over it).

#include <QSize>
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace gui {

// Keeps window above owner (the window system's transient-for relation)
// and centres it over owner the first time it is shown.
void KeepAbove(QWidget* window, QWidget* owner);

// wanted, made no larger than the screen's available area less room for
// the window frame (the window's screen, else the primary one).
QSize FitToScreen(const QWidget* window, QSize wanted);

// The keys every station window answers: Ctrl+W (and Esc when escape is
// true) close it as its close box does, Ctrl+Q runs quit.
void AddWindowKeys(QWidget* window, bool escape, std::function<void()> quit);

// Moves window so that its frame lies inside the screen's available area.
void KeepOnScreen(QWidget* window);

// "Save picture": asks where (PNG, SVG or PDF, suggested first; ".png"
// added to a name without a suffix), calls save with the name and tells
// what came of it (the error's text when save throws).
void AskAndSavePicture(QWidget* parent, const QString& suggested,
                       const std::function<void(const std::string&)>& save,
                       const std::function<void(const QString&)>& tell);

}  // namespace gui
