#pragma once
// A long task of the run-time: its work on a worker thread, a progress box
// with a Cancel button on the interface thread, and its completion handed
// back to the interface thread.

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/backend.h"
class QWidget;

namespace gui {

class TaskRunner : public QObject, public platform::TaskProgress {
  Q_OBJECT

 public:
  // finished is called on the interface thread after done, once the worker has ended.
  TaskRunner(const std::string& title, std::function<void(platform::TaskProgress&)> work,
             std::function<void()> done, QWidget* owner, std::function<void(TaskRunner*)> finished);
  // Cancels and waits for the worker if it is still running.
  ~TaskRunner() override;

  void Start();
  void Cancel() { cancelled_ = true; }

  // TaskProgress, from the worker thread.
  void Report(double fraction, const std::string& text) override;
  bool Cancelled() const override { return cancelled_; }

  QProgressDialog* dialog() const { return dialog_; }

 private:
  void ShowProgress();  // interface thread
  void Finish();        // interface thread

  std::string title_;
  std::function<void(platform::TaskProgress&)> work_;
  std::function<void()> done_;
  std::function<void(TaskRunner*)> finished_;
  QPointer<QProgressDialog> dialog_;
  std::thread worker_;
  std::atomic<bool> cancelled_{false};
  // The latest report; the interface shows only the newest, so a fast
  // worker does not flood the event queue.
  std::mutex mutex_;
  double fraction_ = 0;
  std::string text_;
  std::atomic<bool> update_pending_{false};
  std::string error_;
};

}  // namespace gui
