// The fast run: a reading session of a fixed number of samples taken back to
// back, with the count file only.
//
// The samples are taken off the user-interface thread (a long task), so the
// clock keeps ticking and the window answers while they run. The session is
// started and ended on the interface thread, as before; in between, the
// worker owns the acquisition (as acquisition_state.h states), and the panel
// model is written only through PostToInterface: "Samples taken" (control 41)
// follows the run (every sample where the interface keeps up, else the
// latest), the progress box shows the run, and the clock tick leaves the
// detectors alone. Each sample keeps its order: the sample, the counter, the
// tracking-test poll, then the pause.
//
// Stop (control 100, or the progress box's Cancel) ends the run before its
// next sample: the samples taken so far stay in the file, which is closed as
// at the normal end, so it is the file a run of that many samples writes.
//
// Control 31 ("Pause between samples", milliseconds) sets a pause between two
// samples (none after the last); 0, its initial value, takes the samples
// back to back. The pause also spaces out the tracking-test polls, so a press
// is seen to within one sample plus the pause.

#include <atomic>
#include <memory>
#include <string>

#include "acquisition/acquisition_state.h"
#include "acquisition/callbacks.h"
#include "acquisition/reading_session.h"
#include "acquisition/run_state.h"
#include "acquisition/sampling.h"
#include "acquisition/status_text.h"
#include "acquisition/tracking_test.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"

namespace {

struct FastRunJob {
  std::atomic<bool> stop{false};
  std::atomic<int> shown{0};  // the latest count for control 41
  std::atomic<bool> show_pending{false};
  bool then_quit = false;
  double started = app::SummaryClock();
  bool file_on = false;  // the session started with a count file
};

// The running job; read and written on the interface thread only.
std::shared_ptr<FastRunJob>& Running() {
  static std::shared_ptr<FastRunJob> job;
  return job;
}

void DimRunControls(int dimmed) {
  SetCtrlAttribute(panelHandle, PANEL_TYPE_READINGS, ATTR_DIMMED, dimmed);
  SetCtrlAttribute(panelHandle, PANEL_EVENTS, ATTR_DIMMED, dimmed);
  SetCtrlAttribute(panelHandle, PANEL_START_SAMPLING, ATTR_DIMMED, dimmed);
}

// From the worker: one posted update at a time, showing the newest count.
void ShowCounter(const std::shared_ptr<FastRunJob>& job, int count) {
  job->shown.store(count);
  if (job->show_pending.exchange(true)) return;
  platform::PostToInterface([job] {
    job->show_pending.store(false);
    if (Running() == job) SetCtrlVal(panelHandle, PANEL_EVENT_COUNTER, job->shown.load());
  });
}

void EndFastRun(const std::shared_ptr<FastRunJob>& job) {
  Running().reset();
  int shown = -1;
  GetCtrlVal(panelHandle, PANEL_EVENT_COUNTER, &shown);
  if (shown != EventCounter) SetCtrlVal(panelHandle, PANEL_EVENT_COUNTER, EventCounter);
  ReadingEF();
  if (RPTTEST == 1) acquisition::CloseRPTTest();
  SetCtrlAttribute(panelHandle, PANEL_STOP_SAMPLING, ATTR_DIMMED, 1);
  DimRunControls(0);
  std::string text = "Fast run: " + std::to_string(EventCounter) + " of " + std::to_string(Events) +
                     " samples" + (EventCounter < Events ? " (stopped)" : "");
  if (job->file_on && !acquisition::LastCountFilePath().empty()) {
    text += ", " + std::to_string(EventCounter > 0 ? EventCounter - 1 : 0) + " records in \"" +
            acquisition::LastCountFilePath() + "\"";
  }
  app::ShowSummary(panelHandle, PANEL_SUMMARY, text + app::TakenSince(job->started));
  if (job->then_quit) {
    // The quit button's own callback, as the station registered it.
    const platform::Control* quit = platform::FindControl(panelHandle, PANEL_QUIT);
    if (quit != nullptr && quit->callback != nullptr) {
      quit->callback(panelHandle, PANEL_QUIT, EVENT_COMMIT, nullptr, 0, 0);
    }
  }
}

}  // namespace

namespace acquisition {

bool FastRunActive() { return Running() != nullptr; }

void StopFastRun(bool then_quit) {
  if (!Running()) return;
  Running()->stop.store(true);
  Running()->then_quit = Running()->then_quit || then_quit;
}

void ResetFastRunState() { Running().reset(); }

}  // namespace acquisition

RPT_CALLBACK(Start_Sampling) {
  if (event != EVENT_COMMIT || acquisition::FastRunActive()) return 0;
  CmtSetCurrentThreadPriority(acquisition::kTimeCritical);
  timeBeginPeriod(1);
  EventCounter = 0;
  DimRunControls(1);
  GetCtrlVal(panelHandle, PANEL_EVENTS, &Events);
  GetCtrlVal(panelHandle, PANEL_SLEEP, &sleep_ms);
  GetCtrlVal(panelHandle, PANEL_RPTTEST, &RPTTEST);
  ReadingSF();
  if (RPTTEST == 1) WriteRPTTest();
  auto job = std::make_shared<FastRunJob>();
  job->file_on = SaveFile == 1;
  Running() = job;
  SetCtrlAttribute(panelHandle, PANEL_STOP_SAMPLING, ATTR_DIMMED, 0);
  platform::RunLongTask(
      "Fast run",
      [job](platform::TaskProgress& progress) {
        auto stopped = [&] { return job->stop.load() || progress.Cancelled(); };
        int reported_percent = -1;
        while (EventCounter < Events && !stopped()) {
          GETDATAFAST();
          EventCounter += 1;
          ShowCounter(job, EventCounter);
          if (RPTTEST == 1) RPTTestFunction();
          // At most one report per percent: the batch tool prints them, and
          // tests record them.
          const int percent = static_cast<int>(100.0 * EventCounter / Events);
          if (percent != reported_percent || EventCounter == Events) {
            reported_percent = percent;
            progress.Report(
                static_cast<double>(EventCounter) / Events,
                "Sample " + std::to_string(EventCounter) + " of " + std::to_string(Events));
          }
          if (EventCounter < Events) acquisition::Pause(sleep_ms, stopped);
        }
      },
      [job] { EndFastRun(job); });
  return 0;
}

RPT_CALLBACK(Stop_Sampling) {
  if (event == EVENT_COMMIT) acquisition::StopFastRun(false);
  return 0;
}
