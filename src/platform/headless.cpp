#include "platform/headless.h"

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
class HeadlessProgress : public TaskProgress {
 public:
  explicit HeadlessProgress(HeadlessBackend& backend) : backend_(backend) {}
  void Report(double fraction, const std::string& text) override {
    backend_.progress.emplace_back(fraction, text);
    if (backend_.on_progress) backend_.on_progress(fraction, text);
    ++reports_;
  }
  bool Cancelled() const override {
    return backend_.cancel_after_reports >= 0 && reports_ >= backend_.cancel_after_reports;
  }

 private:
  HeadlessBackend& backend_;
  int reports_ = 0;
};
}  // namespace

void HeadlessBackend::RunTask(const std::string& title, std::function<void(TaskProgress&)> work,
                              std::function<void()> done) {
  HeadlessProgress progress(*this);
  work(progress);
  if (done) done();
}

bool HeadlessBackend::Confirm(const std::string& title, const std::string& text) {
  questions.push_back({title, text});
  if (confirm_answers.empty()) return true;
  bool yes = confirm_answers.front();
  confirm_answers.pop_front();
  return yes;
}

}  // namespace platform
