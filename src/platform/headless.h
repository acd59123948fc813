#pragma once
// The backend for tests and the CLI: no screen. Popup answers and the right
// mouse button are scripted; every viewer call, operator message and popup
// request is recorded; the event loop returns at once with the quit code if
// Quit was called, else runs the scripted steps.
//
// A long task's work runs on a thread of its own, as in the station, while
// the calling (interface) thread waits for it, running what the work posts
// to the interface as it arrives; then done runs there, so that RunTask
// returns with the task finished. A panel call made by the work is thus made
// off the interface thread and stops the program (the thread rule of
// userint.h). Tasks::kInline runs the work on the calling thread instead.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace platform {

class HeadlessBackend : public Backend {
 public:
  enum class Tasks { kOnThread, kInline };
  explicit HeadlessBackend(Tasks tasks = Tasks::kOnThread) : tasks_(tasks) {}

  int RunEventLoop() override;
  void Quit(int code) override;
  void ProcessEvents() override;
  std::optional<std::string> SelectFile(const FileSelectRequest& request) override;
  bool OpenInViewer(const std::string& path) override;
  bool ShowResults(const std::string& path) override {
    results_viewer_calls.push_back(path);
    return viewer_succeeds;
  }
  void Message(const std::string& title, const std::string& text) override;
  bool RightButtonDown() override;
  void RunTask(const std::string& title, std::function<void(TaskProgress&)> work,
               std::function<void()> done) override;
  bool Confirm(const std::string& title, const std::string& text) override;
  // From another thread: queued for the interface thread, which runs it while
  // it waits for a long task, or at its next ProcessEvents.
  void Post(std::function<void()> f) override;

  // Script. An empty popup queue answers "nothing chosen".
  std::deque<std::optional<std::string>> popup_answers;
  // Each RightButtonDown() call takes the next value; empty means released.
  std::deque<bool> right_button;
  // Steps RunEventLoop performs, in order, until one of them calls Quit (or
  // they run out, when the loop returns the code -2).
  std::deque<std::function<void()>> event_loop_steps;
  // Called on every ProcessEvents (for events arriving inside long work).
  std::function<void()> on_process_events;
  // A long task is cancelled once it has reported this many times (-1: never).
  int cancel_after_reports = -1;
  bool viewer_succeeds = true;
  // Answers to yes/no questions in turn; empty answers yes.
  std::deque<bool> confirm_answers;
  // Called on every progress report of a long task (the CLI prints them), on
  // the interface thread.
  std::function<void(double, const std::string&)> on_progress;

  // Records.
  std::vector<FileSelectRequest> popups;
  std::vector<std::string> viewer_calls;
  std::vector<std::string> results_viewer_calls;
  struct Msg {
    std::string title, text;
  };
  std::vector<Msg> messages;
  std::vector<Msg> questions;
  std::vector<std::pair<double, std::string>> progress;
  int process_events_calls = 0;
  bool quit_called = false;
  int quit_code = 0;

 private:
  // Runs what other threads posted, in order, until none is left.
  void RunPosted();

  Tasks tasks_;
  std::mutex posted_mutex_;
  std::condition_variable posted_cv_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace platform
