#include "gui/window_util.h"

#include <QGuiApplication>
#include <QScreen>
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
    KeepOnScreen(window);
    window->setProperty("rptPlaced", true);
  }
}

namespace {

// Title bar and borders the window manager adds (not known before the
// window is first shown).
constexpr int kFrameWidth = 16, kFrameHeight = 48;

QRect Available(const QWidget* window) {
  QScreen* screen = window != nullptr ? window->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1366, 768);
}

}  // namespace

QSize FitToScreen(const QWidget* window, QSize wanted) {
  const QRect area = Available(window);
  return QSize(std::min(wanted.width(), area.width() - kFrameWidth),
               std::min(wanted.height(), area.height() - kFrameHeight));
}

void KeepOnScreen(QWidget* window) {
  const QRect area = Available(window);
  const QSize size = window->size();
  const int x = std::clamp(window->x(), area.left(),
                           std::max(area.left(), area.right() - size.width() - kFrameWidth));
  const int y = std::clamp(window->y(), area.top(),
                           std::max(area.top(), area.bottom() - size.height() - kFrameHeight));
  window->move(x, y);
}

}  // namespace gui
