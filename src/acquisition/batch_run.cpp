/*
 * Drives the panel's controls through the platform layer, so that the run goes through the
 * registered callbacks. A refused control throws and ends the sequence there, leaving the controls
 * already operated as they are. The outcome is read afterwards from the count file's recorded path
 * and write error.
 */
#include "acquisition/batch_run.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/count_file.h"
#include "acquisition/run_state.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"
#include "util/error.h"
#include "util/param_check.h"

namespace acquisition {

namespace {
void Operate(int control, int value) {
  if (!platform::OperateControl(panelHandle, control, platform::Value{value}))
    throw rpt::Error("the station refused control " + std::to_string(control));
}
}  // namespace

void ValidateFastRunParams(double samples, double sampling_time_s) {
  rpt::RequireRange({"Fast-run samples", "--samples", ""}, samples, 1.0, 100000000.0, true);
  rpt::RequireRange({"Sampling time", "--sampling-time", "s"}, sampling_time_s, 0.001, 3600.0,
                    true);
}

std::string BatchFastRun(int samples, int pause_ms) {
  for (int control = PANEL_DET01; control <= PANEL_DET12; ++control) Operate(control, 1);
  // The run switches appear at the clock tick once all detectors are on.
  platform::TickTimer(panelHandle, PANEL_CLOCK_TIMER);
  Operate(PANEL_SAVEFILE, 1);
  Operate(PANEL_TYPE_READINGS, 0);
  // Start_Sampling reads these three controls once as it starts, so they must hold their values
  // before the press; 0 in the last keeps the tracking-test file from being opened.
  SetCtrlVal(panelHandle, PANEL_EVENTS, samples);
  SetCtrlVal(panelHandle, PANEL_SLEEP, pause_ms);
  SetCtrlVal(panelHandle, PANEL_RPTTEST, 0);
  if (!platform::OperateControl(panelHandle, PANEL_START_SAMPLING))
    throw rpt::Error("the station refused the fast-run button");
  // Checked first because a failed creation also leaves the write error empty.
  if (LastCountFilePath().empty()) throw rpt::Error("no count file was written");
  if (!CountFileWriteError().empty()) throw rpt::Error(CountFileWriteError());
  return LastCountFilePath();
}

}  // namespace acquisition
