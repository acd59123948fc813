// The clock timer: clock and sampling time shown, the live table refreshed
// while the acquisition panel is in front, the run switches shown only while
// all twelve detectors are on.

#include "acquisition/acquisition_state.h"
#include "acquisition/live_table.h"
#include "app/callbacks.h"
#include "app/run_state.h"
#include "panels/panel_ids.h"
#include "platform/clock.h"
#include "platform/userint.h"

RPT_CALLBACK(Clock_Time) {
  if (event != EVENT_TIMER_TICK) return 0;
  Clock = platform::GetClock().Now(nullptr);
  SetCtrlVal(panelHandle, PANEL_CLOCK, platform::AsctimeText(Clock));
  GetCtrlAttribute(panelHandle, PANEL_EVENT_TIMER, ATTR_INTERVAL, &SamplingTime);
  SetCtrlVal(panelHandle, PANEL_SAMPLING_TIME_SHOWN, SamplingTime);
  // A fast run owns the detectors until it ends.
  if (DimFlag == 0 && !acquisition::FastRunActive()) PRINTTABLE();
  bool all_on = true;
  for (int n = 1; n <= 12; ++n) all_on = all_on && app::ZelkFlag(n) == 1;
  for (int control : {PANEL_HV, PANEL_LLD, PANEL_ULD})
    SetCtrlAttribute(panelHandle, control, ATTR_DIMMED, 0);
  SetCtrlAttribute(panelHandle, PANEL_ALL_ON_NOTE, ATTR_VISIBLE, all_on ? 0 : 1);
  for (int control : {PANEL_READINGS, PANEL_TYPE_READINGS, PANEL_MINMAX, PANEL_SAVEFILE})
    SetCtrlAttribute(panelHandle, control, ATTR_VISIBLE, all_on ? 1 : 0);
  return 0;
}
