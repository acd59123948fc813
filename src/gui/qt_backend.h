#pragma once
// The Qt backend of the panel run-time: every loaded panel becomes a window
// that mirrors the model, operator input goes to the run-time, timers run on
// QTimer, popups and the viewer are the desktop's. It is the platform, not
// the program: nothing here knows what a control means.
//
// Every call may come from a long task's worker thread: model notifications
// and messages are passed to the interface thread, popups and the viewer are
// run there while the worker waits. The panel model itself is not locked, so
// work should report through TaskProgress and write its controls in `done`.

#include <QObject>
#include <QRect>
#include <map>
#include <memory>
#include <vector>

#include "platform/backend.h"

namespace gui {

class PanelWindow;
class ResultsViewer;
class SettingsFile;
class TaskRunner;

class QtBackend : public QObject, public platform::Backend {
  Q_OBJECT

 public:
  // Needs a QApplication.
  QtBackend();
  ~QtBackend() override;

  void PanelChanged(int panel) override;
  void ControlChanged(int panel, int control) override;
  void TimerChanged(int panel, int control) override;

  int RunEventLoop() override;
  void Quit(int code) override;
  void ProcessEvents() override;

  std::optional<std::string> SelectFile(const platform::FileSelectRequest& request) override;
  bool OpenInViewer(const std::string& path) override;
  bool ShowResults(const std::string& path) override;
  void Message(const std::string& title, const std::string& text) override;
  bool RightButtonDown() override;
  void RunTask(const std::string& title, std::function<void(platform::TaskProgress&)> work,
               std::function<void()> done) override;
  bool Confirm(const std::string& title, const std::string& text) override;
  void Post(std::function<void()> f) override;

  // The window of a panel, null until the panel is loaded (tests).
  PanelWindow* Window(int panel) const;
  // Remembers each panel window's place in store (keys "windows/<panel
  // constant>", the window's own geometry record): a window first opens where
  // it was left, and its place is stored when the event loop ends, only if
  // the operator moved or resized it in this run. Clearing the store forgets
  // the places noted so far. store outlives the backend, or is unset (null).
  void RememberWindowPlaces(SettingsFile* store);
  // Stores the places of the windows the operator moved or resized.
  void SaveWindowPlaces();

  // Long tasks still running.
  int RunningTasks() const { return static_cast<int>(tasks_.size()); }

 private:
  bool RefuseOffThreadChange(const char* what) const;
  bool OnInterfaceThread() const;
  // Runs f on the interface thread and waits for its result.
  template <class F>
  auto OnInterfaceThreadBlocking(F f) -> decltype(f());
  PanelWindow* EnsureWindow(int panel);
  void ShowWindow(PanelWindow* window, int parent_panel);
  // The window a popup or progress box belongs to.
  QWidget* OwnerWindow() const;
  void TaskFinished(TaskRunner* runner);

  std::map<int, std::unique_ptr<PanelWindow>> windows_;
  SettingsFile* places_ = nullptr;
  // Each window's geometry once it was first placed (or since the store was
  // cleared): a different one at the end was the operator's doing.
  std::map<int, QRect> placed_;
  std::unique_ptr<ResultsViewer> results_viewer_;
  std::vector<std::unique_ptr<TaskRunner>> tasks_;
  bool quit_requested_ = false;
  int quit_code_ = 0;
};

}  // namespace gui
