#include "gui/window_util.h"

#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace gui {

void KeepAbove(QWidget* window, QWidget* owner) {
  if (window == nullptr || owner == nullptr || window == owner) return;
  window->winId();  // creates the native windows the relation is set on
  owner->winId();
  if (window->windowHandle() != nullptr && owner->windowHandle() != nullptr)
    window->windowHandle()->setTransientParent(owner->windowHandle());
  if (!window->property("rptPlaced").toBool()) {
    const QRect frame = owner->frameGeometry();
    QSize size = window->size().expandedTo(window->sizeHint());
    QPoint top_left = frame.center() - QPoint(size.width() / 2, size.height() / 2);
    window->move(QPoint(std::max(top_left.x(), frame.left()), std::max(top_left.y(), frame.top())));
    window->setProperty("rptPlaced", true);
  }
}

}  // namespace gui
