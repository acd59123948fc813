#pragma once
// What needs a real screen. The headless backend serves tests and the CLI;
// the Qt backend (gui/) serves the station. The program never talks to a
// backend directly: it calls the run-time functions of userint.h.

#include <functional>
#include <optional>
#include <string>

namespace platform {

struct FileSelectRequest {
  std::string default_directory;  // already mapped to this system
  std::string default_spec;
  std::string type_list;
  std::string title;
  int button_label = 0;
  bool restrict_directory = false;
  bool restrict_extension = false;
  bool allow_cancel = true;
  bool allow_make_directory = false;
};

// Handed to the work of a long task; safe to call from the worker thread.
class TaskProgress {
 public:
  virtual ~TaskProgress() = default;
  // fraction in [0, 1], or below 0 for work that cannot tell how far it has
  // got (a busy indicator); text such as "Detector 3 of 12".
  virtual void Report(double fraction, const std::string& text) = 0;
  virtual bool Cancelled() const = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Model changes, so that a view can follow. control 0 means the panel itself.
  virtual void PanelChanged(int panel) {}
  virtual void ControlChanged(int panel, int control) {}
  virtual void TimerChanged(int panel, int control) {}

  virtual int RunEventLoop() = 0;  // returns the code given to Quit
  virtual void Quit(int code) = 0;
  virtual void ProcessEvents() = 0;

  // nullopt when the operator chose nothing.
  virtual std::optional<std::string> SelectFile(const FileSelectRequest& request) = 0;
  // false when the system could not open it.
  virtual bool OpenInViewer(const std::string& path) = 0;
  // Opens the results viewer on a coordinate file or a results folder; false
  // where the backend has no viewer (headless) or the path cannot be read.
  virtual bool ShowResults(const std::string& path) { return false; }
  // A message for the operator: an error or a notice that needs reading.
  virtual void Message(const std::string& title, const std::string& text) = 0;
  // The right mouse button, anywhere on the screen, read without processing events.
  virtual bool RightButtonDown() = 0;

  // Runs work off the user-interface thread where the backend has one, then
  // calls done on the user-interface thread. The headless backend returns
  // only when both have run (see headless.h).
  virtual void RunTask(const std::string& title, std::function<void(TaskProgress&)> work,
                       std::function<void()> done) = 0;

  // A yes/no question to the operator; true for yes.
  virtual bool Confirm(const std::string& title, const std::string& text) { return true; }
  // Runs f on the user-interface thread: at once when called there, else
  // queued without waiting. How long work reports to the panel model, which
  // only that thread may touch.
  virtual void Post(std::function<void()> f) { f(); }
};

}  // namespace platform
