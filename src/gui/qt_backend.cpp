#include "gui/qt_backend.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "gui/file_dialog.h"
#include "gui/panel_window.h"
#include "gui/results_viewer.h"
#include "gui/settings_file.h"
#include "gui/task_runner.h"
#include "gui/text_viewer.h"
#include "gui/window_util.h"
#include "platform/userint.h"

#if defined(RPT_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#define RPT_USE_XCB 1
#endif

namespace gui {

QtBackend::QtBackend() {
  // Windows are hidden and shown by the program; hiding the last one is not
  // the end of the program, the quit command is.
  QApplication::setQuitOnLastWindowClosed(false);
}

QtBackend::~QtBackend() {
  tasks_.clear();  // cancels and joins what still runs
  windows_.clear();
}

PanelWindow* QtBackend::Window(int panel) const {
  auto it = windows_.find(panel);
  return it == windows_.end() ? nullptr : it->second.get();
}

PanelWindow* QtBackend::EnsureWindow(int panel) {
  if (PanelWindow* w = Window(panel)) return w;
  if (platform::FindPanel(panel) == nullptr) return nullptr;
  auto window = std::make_unique<PanelWindow>(panel);
  PanelWindow* w = window.get();
  windows_[panel] = std::move(window);
  return w;
}

namespace {

QString PlaceKey(int panel) {
  const platform::Panel* p = platform::FindPanel(panel);
  return QStringLiteral("windows/") + QString::fromStdString(p == nullptr ? "" : p->constant);
}

}  // namespace

void QtBackend::RememberWindowPlaces(SettingsFile* store) {
  if (places_ != nullptr) places_->on_clear = nullptr;
  places_ = store;
  if (places_ == nullptr) return;
  places_->on_clear = [this] {
    for (const auto& [panel, window] : windows_) {
      if (placed_.count(panel)) placed_[panel] = window->geometry();
    }
  };
}

void QtBackend::SaveWindowPlaces() {
  if (places_ == nullptr) return;
  for (const auto& [panel, window] : windows_) {
    auto it = placed_.find(panel);
    if (it == placed_.end() || it->second == window->geometry()) continue;
    places_->Set(PlaceKey(panel).toStdString(), window->saveGeometry().toBase64().toStdString());
  }
}

void QtBackend::ShowWindow(PanelWindow* window, int parent_panel) {
  const int panel = window->panel();
  const bool first = !window->property("rptShown").toBool();
  window->setProperty("rptShown", true);
  if (first && places_ != nullptr) {
    const std::optional<std::string> place = places_->Get(PlaceKey(panel).toStdString());
    // A stale or damaged record is refused by restoreGeometry: the window
    // then opens where it would without one.
    if (place && window->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*place))))
      window->setProperty("rptPlaced", true);
  }
  if (PanelWindow* parent = Window(parent_panel)) KeepAbove(window, parent);
  window->show();
  window->raise();
  window->activateWindow();
  // Once framed, the whole window (title bar included) must be on the screen.
  QPointer<PanelWindow> shown(window);
  QTimer::singleShot(250, window, [this, shown, panel] {
    if (shown == nullptr) return;
    KeepOnScreen(shown);
    if (!placed_.count(panel)) placed_[panel] = shown->geometry();
  });
}

bool QtBackend::OnInterfaceThread() const { return QThread::currentThread() == thread(); }

template <class F>
auto QtBackend::OnInterfaceThreadBlocking(F f) -> decltype(f()) {
  if (OnInterfaceThread()) return f();
  decltype(f()) result{};
  QMetaObject::invokeMethod(
      this, [&] { result = f(); }, Qt::BlockingQueuedConnection);
  return result;
}

// The panel model is touched on the interface thread only (the thread rule of
// platform/userint.h); a change reported from another thread broke the rule
// and is not shown, since the model may have moved on under it.
bool QtBackend::RefuseOffThreadChange(const char* what) const {
  if (OnInterfaceThread()) return false;
  qWarning("%s changed off the user-interface thread; not shown", what);
  return true;
}

void QtBackend::PanelChanged(int panel) {
  if (RefuseOffThreadChange("a panel")) return;
  const platform::Panel* p = platform::FindPanel(panel);
  if (p == nullptr) {
    // Discarded: the window goes once control is back in the event loop,
    // since this may run inside one of its own callbacks.
    auto it = windows_.find(panel);
    if (it != windows_.end()) {
      PanelWindow* w = it->second.release();
      windows_.erase(it);
      w->hide();
      w->deleteLater();
    }
    return;
  }
  PanelWindow* w = EnsureWindow(panel);
  if (w == nullptr) return;
  w->SyncPanel();
  // Nothing is shown before the program displays a panel.
  if (p->displayed && !w->isVisible()) {
    ShowWindow(w, p->parent);
  } else if (!p->displayed && w->isVisible()) {
    w->hide();
  }
}

void QtBackend::ControlChanged(int panel, int control) {
  if (RefuseOffThreadChange("a control")) return;
  if (PanelWindow* w = EnsureWindow(panel)) w->SyncControl(control);
}

void QtBackend::TimerChanged(int panel, int control) {
  if (RefuseOffThreadChange("a timer")) return;
  if (PanelWindow* w = EnsureWindow(panel)) w->SyncTimer(control);
}

int QtBackend::RunEventLoop() {
  // A quit asked for before the loop runs (during start-up) ends it at once.
  if (quit_requested_) return quit_code_;
  const int code = QApplication::exec();
  SaveWindowPlaces();
  return code;
}

void QtBackend::Quit(int code) {
  quit_requested_ = true;
  quit_code_ = code;
  QApplication::exit(code);
}

void QtBackend::ProcessEvents() {
  if (OnInterfaceThread()) QCoreApplication::processEvents();
}

QWidget* QtBackend::OwnerWindow() const {
  // Popups must not sit on a dimmed (disabled) window, or they could not be answered.
  QWidget* active = QApplication::activeWindow();
  if (active != nullptr && active->isEnabled() && active->isVisible()) return active;
  QWidget* best = nullptr;
  for (const auto& [handle, w] : windows_) {
    if (!w->isVisible() || !w->isEnabled()) continue;
    const platform::Panel* p = platform::FindPanel(handle);
    // Secondary panels sit on top of the acquisition panel: prefer them.
    if (best == nullptr || (p != nullptr && p->parent != 0)) best = w.get();
  }
  return best;
}

namespace {

// "*.*" means every file here, not only names with a dot.
QStringList NameFilters(const std::string& type_list) {
  QStringList filters;
  for (const QString& part : QString::fromStdString(type_list).split(';', Qt::SkipEmptyParts)) {
    QString f = part.trimmed();
    filters << (f == "*.*" ? QStringLiteral("*") : f);
  }
  if (filters.isEmpty()) filters << QStringLiteral("*");
  return filters;
}

}  // namespace

std::optional<std::string> QtBackend::SelectFile(const platform::FileSelectRequest& request) {
  if (!OnInterfaceThread()) return OnInterfaceThreadBlocking([&] { return SelectFile(request); });
  QWidget* owner = OwnerWindow();
  QFileDialog dialog(owner, QString::fromStdString(request.title),
                     QString::fromStdString(request.default_directory));
  ShowProvenanceIn(dialog);
  // Room for the names and their provenance, within the screen.
  dialog.resize(FitToScreen(&dialog, dialog.sizeHint().expandedTo(QSize(900, 500))));
  QStringList filters = NameFilters(request.type_list);
  dialog.setNameFilter(QStringLiteral("Files (%1)").arg(filters.join(' ')));
  // Button label codes: 1 asks for a name to save under (a new file may be
  // named), 2 is a Select button, anything else an Open button.
  if (request.button_label == 1) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (request.button_label == 2) dialog.setLabelText(QFileDialog::Accept, "Select");
  }
  if (!request.allow_make_directory) dialog.setOption(QFileDialog::ReadOnly, true);
  const QString spec = QString::fromStdString(request.default_spec);
  if (!spec.isEmpty() && !spec.contains('*') && !spec.contains('?')) dialog.selectFile(spec);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().front();
  if (request.restrict_directory &&
      QFileInfo(chosen).absoluteDir() !=
          QDir(QString::fromStdString(request.default_directory)).absolutePath()) {
    return std::nullopt;
  }
  return QDir::toNativeSeparators(chosen).toStdString();
}

bool QtBackend::OpenInViewer(const std::string& path) {
  if (!OnInterfaceThread()) return OnInterfaceThreadBlocking([&] { return OpenInViewer(path); });
  // The station's own viewer: it works with no desktop viewer registered,
  // and offers that one as "Open externally".
  const QString absolute = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
  auto* viewer = new TextViewer(OwnerWindow());
  if (!viewer->Load(absolute)) {
    delete viewer;
    return false;
  }
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
  return true;
}

bool QtBackend::ShowResults(const std::string& path) {
  if (!OnInterfaceThread()) return OnInterfaceThreadBlocking([&] { return ShowResults(path); });
  // One viewer for the station: opening again shows the new path in it.
  if (!results_viewer_) results_viewer_ = std::make_unique<ResultsViewer>();
  const bool ok = results_viewer_->Open(path);
  results_viewer_->resize(FitToScreen(results_viewer_.get(), results_viewer_->size()));
  results_viewer_->show();
  results_viewer_->raise();
  results_viewer_->activateWindow();
  // Once framed, the whole viewer (title bar included) must be on the screen.
  QTimer::singleShot(250, results_viewer_.get(), [this] { KeepOnScreen(results_viewer_.get()); });
  return ok;
}

void QtBackend::Message(const std::string& title, const std::string& text) {
  if (!OnInterfaceThread()) {
    // The worker does not wait for the operator to read it.
    QMetaObject::invokeMethod(
        this, [this, title, text] { Message(title, text); }, Qt::QueuedConnection);
    return;
  }
  QWidget* owner = OwnerWindow();
  QMessageBox::warning(owner, QString::fromStdString(title), QString::fromStdString(text));
}

bool QtBackend::RightButtonDown() {
#ifdef RPT_USE_XCB
  // Asked of the X server directly: the program polls this inside its own
  // loops, where processing events to learn it would run other callbacks.
  if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
    xcb_connection_t* connection = x11->connection();
    if (connection != nullptr) {
      xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
      if (screen != nullptr) {
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(
            connection, xcb_query_pointer(connection, screen->root), nullptr);
        if (reply != nullptr) {
          const bool down = (reply->mask & XCB_BUTTON_MASK_3) != 0;
          std::free(reply);
          return down;
        }
      }
    }
  }
#endif
  return (QGuiApplication::mouseButtons() & Qt::RightButton) != 0;
}

void QtBackend::RunTask(const std::string& title, std::function<void(platform::TaskProgress&)> work,
                        std::function<void()> done) {
  auto runner = std::make_unique<TaskRunner>(title, std::move(work), std::move(done), OwnerWindow(),
                                             [this](TaskRunner* r) { TaskFinished(r); });
  TaskRunner* r = runner.get();
  tasks_.push_back(std::move(runner));
  r->Start();
}

bool QtBackend::Confirm(const std::string& title, const std::string& text) {
  if (!OnInterfaceThread()) return OnInterfaceThreadBlocking([&] { return Confirm(title, text); });
  return QMessageBox::question(OwnerWindow(), QString::fromStdString(title),
                               QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void QtBackend::Post(std::function<void()> f) {
  if (OnInterfaceThread()) {
    f();
    return;
  }
  QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void QtBackend::TaskFinished(TaskRunner* runner) {
  auto it = std::find_if(tasks_.begin(), tasks_.end(),
                         [runner](const auto& t) { return t.get() == runner; });
  if (it == tasks_.end()) return;
  // Still inside the runner's own call: delete it once that has returned.
  it->release()->deleteLater();
  tasks_.erase(it);
}

}  // namespace gui
