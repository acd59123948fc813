// The fast run: a reading session of a fixed number of samples taken back to
// back, holding the user-interface thread, with the count file only.
//
// Control 31 ("Pause between samples", milliseconds) sets a pause between two
// samples (none after the last); 0, its initial value, takes the samples
// back to back. The pause also spaces out the tracking-test polls, so a press
// is seen to within one sample plus the pause.

#include "acquisition/acquisition_state.h"
#include "acquisition/callbacks.h"
#include "acquisition/reading_session.h"
#include "acquisition/run_state.h"
#include "acquisition/sampling.h"
#include "acquisition/tracking_test.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"

RPT_CALLBACK(Start_Sampling) {
  if (event != EVENT_COMMIT) return 0;
  CmtSetCurrentThreadPriority(acquisition::kTimeCritical);
  timeBeginPeriod(1);
  EventCounter = 0;
  SetCtrlAttribute(panelHandle, PANEL_TYPE_READINGS, ATTR_DIMMED, 1);
  SetCtrlAttribute(panelHandle, PANEL_EVENTS, ATTR_DIMMED, 1);
  SetCtrlAttribute(panelHandle, PANEL_START_SAMPLING, ATTR_DIMMED, 1);
  GetCtrlVal(panelHandle, PANEL_EVENTS, &Events);
  GetCtrlVal(panelHandle, PANEL_SLEEP, &sleep_ms);
  GetCtrlVal(panelHandle, PANEL_RPTTEST, &RPTTEST);
  ReadingSF();
  if (RPTTEST == 1) WriteRPTTest();
  while (EventCounter < Events) {
    GETDATAFAST();
    EventCounter += 1;
    SetCtrlVal(panelHandle, PANEL_EVENT_COUNTER, EventCounter);
    if (RPTTEST == 1) RPTTestFunction();
    if (EventCounter < Events) acquisition::Pause(sleep_ms);
  }
  ReadingEF();
  if (RPTTEST == 1) acquisition::CloseRPTTest();
  SetCtrlAttribute(panelHandle, PANEL_TYPE_READINGS, ATTR_DIMMED, 0);
  SetCtrlAttribute(panelHandle, PANEL_EVENTS, ATTR_DIMMED, 0);
  SetCtrlAttribute(panelHandle, PANEL_START_SAMPLING, ATTR_DIMMED, 0);
  return 0;
}
