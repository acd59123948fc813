/*
 * Places, sizes and wires up top-level windows, and runs the shared dialog for saving a picture.
 * KeepAbove ties a window to its owner and, the first time, centres it and hands it to
 * KeepOnScreen; that function and FitToScreen take their limits from the same Available rectangle.
 */
#include "gui/window_util.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <exception>

namespace gui {

void KeepAbove(QWidget* window, QWidget* owner) {
  if (window == nullptr || owner == nullptr || window == owner) return;
  window->winId();  // creates the native windows the relation is set on
  owner->winId();
  if (window->windowHandle() != nullptr && owner->windowHandle() != nullptr)
    window->windowHandle()->setTransientParent(owner->windowHandle());
  // The mark is kept on the window itself, so later calls renew the relation but leave the window
  // where the user has put it.
  if (!window->property("rptPlaced").toBool()) {
    const QRect frame = owner->frameGeometry();
    QSize size = window->size().expandedTo(window->sizeHint());
    QPoint top_left = frame.center() - QPoint(size.width() / 2, size.height() / 2);
    // A window larger than its owner starts at the owner's left or top edge. For an owner frame at
    // (100, 100) of 400 x 300 and a window of 600 x 200, centring gives (-1, 149) and the result
    // is (100, 149).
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

// For example, 1180 x 680 wanted on an available area of 1024 x 600 becomes 1008 x 552.
QSize FitToScreen(const QWidget* window, QSize wanted) {
  const QRect area = Available(window);
  return QSize(std::min(wanted.width(), area.width() - kFrameWidth),
               std::min(wanted.height(), area.height() - kFrameHeight));
}

void AddWindowKeys(QWidget* window, bool escape, std::function<void()> quit) {
  auto close = [window] { window->close(); };
  QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window), &QShortcut::activated,
                   window, close);
  if (escape) {
    QObject::connect(new QShortcut(QKeySequence(Qt::Key_Escape), window), &QShortcut::activated,
                     window, close);
  }
  // An empty quit adds no Ctrl+Q shortcut.
  if (quit) {
    QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window),
                     &QShortcut::activated, window, std::move(quit));
  }
}

void KeepOnScreen(QWidget* window) {
  const QRect area = Available(window);
  // The frame is known once the window manager has framed the window;
  // before that, the window's own rectangle stands in for it.
  const QRect f = window->frameGeometry();
  int dx = 0, dy = 0;
  if (f.right() > area.right()) dx = area.right() - f.right();
  if (f.bottom() > area.bottom()) dy = area.bottom() - f.bottom();
  // Left and top are checked last, with the shift so far included, so they win when the window is
  // larger than the area. With an area from 0 to 1365 and a frame from 10 to 1509, dx is first
  // -144, which would put the left edge at -134, and then becomes -10.
  if (f.left() + dx < area.left()) dx = area.left() - f.left();
  if (f.top() + dy < area.top()) dy = area.top() - f.top();
  if (dx != 0 || dy != 0) window->move(window->pos() + QPoint(dx, dy));
}

void AskAndSavePicture(QWidget* parent, const QString& suggested,
                       const std::function<void(const std::string&)>& save,
                       const std::function<void(const QString&)>& tell) {
  const QString file = QFileDialog::getSaveFileName(parent, "Save picture", suggested,
                                                    "PNG (*.png);;SVG (*.svg);;PDF (*.pdf)");
  // The dialog was cancelled: neither save nor tell is called.
  if (file.isEmpty()) return;
  const QString named = QFileInfo(file).suffix().isEmpty() ? file + ".png" : file;
  try {
    save(named.toStdString());
    tell("Saved " + named);
  } catch (const std::exception& e) {
    tell(QString::fromStdString(e.what()));
  }
}

}  // namespace gui
