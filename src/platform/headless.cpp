#include "platform/headless.h"

#include <exception>
#include <thread>
#include <utility>

#include "platform/userint.h"

namespace platform {

int HeadlessBackend::RunEventLoop() {
  while (!quit_called && !event_loop_steps.empty()) {
    auto step = std::move(event_loop_steps.front());
    event_loop_steps.pop_front();
    step();
  }
  return quit_called ? quit_code : -2;
}

void HeadlessBackend::Quit(int code) {
  quit_called = true;
  quit_code = code;
}

void HeadlessBackend::ProcessEvents() {
  if (OnInterfaceThread()) RunPosted();
  ++process_events_calls;
  if (on_process_events) on_process_events();
}

std::optional<std::string> HeadlessBackend::SelectFile(const FileSelectRequest& request) {
  popups.push_back(request);
  if (popup_answers.empty()) return std::nullopt;
  auto answer = popup_answers.front();
  popup_answers.pop_front();
  return answer;
}

bool HeadlessBackend::OpenInViewer(const std::string& path) {
  viewer_calls.push_back(path);
  return viewer_succeeds;
}

void HeadlessBackend::Message(const std::string& title, const std::string& text) {
  messages.push_back({title, text});
}

bool HeadlessBackend::RightButtonDown() {
  if (right_button.empty()) return false;
  bool down = right_button.front();
  right_button.pop_front();
  return down;
}

namespace {
// Used by the work's thread. The report is recorded on the interface thread
// (in order), as the station's progress box is updated there; the count of
// reports that cancels is kept here, so the cancellation falls where the
// script says whatever the interface thread is doing.
class HeadlessProgress : public TaskProgress {
 public:
  HeadlessProgress(HeadlessBackend& backend, int cancel_after_reports)
      : backend_(backend), cancel_after_reports_(cancel_after_reports) {}
  void Report(double fraction, const std::string& text) override {
    HeadlessBackend* backend = &backend_;
    backend_.Post([backend, fraction, text] {
      backend->progress.emplace_back(fraction, text);
      if (backend->on_progress) backend->on_progress(fraction, text);
    });
    reports_.fetch_add(1);
  }
  bool Cancelled() const override {
    return cancel_after_reports_ >= 0 && reports_.load() >= cancel_after_reports_;
  }

 private:
  HeadlessBackend& backend_;
  const int cancel_after_reports_;
  std::atomic<int> reports_{0};
};
}  // namespace

void HeadlessBackend::RunTask(const std::string& title, std::function<void(TaskProgress&)> work,
                              std::function<void()> done) {
  HeadlessProgress progress(*this, cancel_after_reports);
  if (tasks_ == Tasks::kInline) {
    work(progress);
    if (done) done();
    return;
  }
  // Shared with the worker; finished is guarded by posted_mutex_. Each task
  // has its own, as done (or a posted call) may start the next task.
  bool finished = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work(progress);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(posted_mutex_);
    finished = true;
    posted_cv_.notify_all();
  });
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(posted_mutex_);
      posted_cv_.wait(lock, [&] { return finished || !posted_.empty(); });
      if (finished && posted_.empty()) break;
    }
    RunPosted();
  }
  worker.join();
  // As when the work ran inline: its failure reaches the caller, and done
  // is not run.
  if (failure) std::rethrow_exception(failure);
  if (done) done();
}

void HeadlessBackend::Post(std::function<void()> f) {
  if (OnInterfaceThread()) {
    f();
    return;
  }
  std::lock_guard<std::mutex> lock(posted_mutex_);
  posted_.push_back(std::move(f));
  posted_cv_.notify_all();
}

void HeadlessBackend::RunPosted() {
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard<std::mutex> lock(posted_mutex_);
      if (posted_.empty()) return;
      f = std::move(posted_.front());
      posted_.pop_front();
    }
    f();
  }
}

bool HeadlessBackend::Confirm(const std::string& title, const std::string& text) {
  questions.push_back({title, text});
  if (confirm_answers.empty()) return true;
  bool yes = confirm_answers.front();
  confirm_answers.pop_front();
  return yes;
}

}  // namespace platform
