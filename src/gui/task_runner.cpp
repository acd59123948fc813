/*
 * Runs one piece of work on a worker thread while a progress box follows it on the interface
 * thread. Start launches the thread; the work calls Report, which keeps only the latest values and
 * queues ShowProgress, and the end of the work queues Finish. Cancelling sets a flag that the work
 * has to poll through Cancelled. The mutex guards the reported values; error_ needs no lock,
 * because Finish reads it only after joining the thread.
 */
#include "gui/task_runner.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QProgressDialog>
#include <exception>

#include "gui/window_util.h"

namespace gui {

namespace {
constexpr int kSteps = 1000;
}

TaskRunner::TaskRunner(const std::string& title, std::function<void(platform::TaskProgress&)> work,
                       std::function<void()> done, QWidget* owner,
                       std::function<void(TaskRunner*)> finished)
    : title_(title),
      work_(std::move(work)),
      done_(std::move(done)),
      finished_(std::move(finished)) {
  // Not a Qt child of the owner: the owner's panel is dimmed while the task
  // runs, and the Cancel button must stay usable.
  dialog_ = new QProgressDialog(QString::fromStdString(title), QStringLiteral("Cancel"), 0, kSteps);
  dialog_->setWindowTitle(QString::fromStdString(title));
  dialog_->setWindowModality(Qt::NonModal);
  // With these two left on, reaching the last step would reset and hide the box while the work may
  // still be busy; Finish hides it instead.
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  dialog_->setMinimumDuration(0);
  dialog_->setMinimumWidth(380);
  dialog_->setValue(0);
  connect(dialog_, &QProgressDialog::canceled, this, [this] {
    Cancel();
    if (dialog_ != nullptr) {
      // Stay on screen until the work has noticed and stopped.
      dialog_->setLabelText(QStringLiteral("Cancelling..."));
      dialog_->show();
    }
  });
  if (owner != nullptr) KeepAbove(dialog_, owner);
}

TaskRunner::~TaskRunner() {
  // Set before the join, so that work which polls the flag returns early; the join then waits for
  // as long as the work takes to notice.
  cancelled_ = true;
  if (worker_.joinable()) worker_.join();
  delete dialog_.data();
}

void TaskRunner::Start() {
  dialog_->show();
  worker_ = std::thread([this] {
    try {
      work_(*this);
    } catch (const std::exception& e) {
      error_ = e.what();
    } catch (...) {
      error_ = "unknown failure";
    }
    QMetaObject::invokeMethod(
        this, [this] { Finish(); }, Qt::QueuedConnection);
  });
}

void TaskRunner::Report(double fraction, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fraction_ = fraction;
    text_ = text;
  }
  // While an update is already queued no second one is added; the queued one will pick up these
  // values.
  if (!update_pending_.exchange(true))
    QMetaObject::invokeMethod(
        this, [this] { ShowProgress(); }, Qt::QueuedConnection);
}

void TaskRunner::ShowProgress() {
  // Cleared before the values are copied: a report that comes in after the copy then queues
  // another update. Clearing it after the copy could leave the last report undisplayed.
  update_pending_ = false;
  double fraction;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fraction = fraction_;
    text = text_;
  }
  if (dialog_ == nullptr || cancelled_) return;
  if (fraction < 0) {
    // Work that cannot say how far it has got: a busy bar.
    dialog_->setRange(0, 0);
  } else {
    // Brings the bar back from the busy state, whose maximum is 0. A fraction of 0.25 then gives
    // step 250 of 1000, and anything above 1 stays at 1000.
    if (dialog_->maximum() != kSteps) dialog_->setRange(0, kSteps);
    fraction = std::min(1.0, fraction);
    dialog_->setValue(static_cast<int>(fraction * kSteps));
  }
  if (!text.empty()) dialog_->setLabelText(QString::fromStdString(text));
}

void TaskRunner::Finish() {
  if (worker_.joinable()) worker_.join();
  if (dialog_ != nullptr) dialog_->hide();
  if (!error_.empty()) {
    QMessageBox::warning(nullptr, QString::fromStdString(title_),
                         QString::fromStdString(title_ + " stopped: " + error_));
  }
  if (done_) done_();
  // Comes last because the callback is handed the runner itself; no member is used after it.
  if (finished_) finished_(this);
}

}  // namespace gui
