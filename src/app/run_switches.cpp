// The operator's run switches: each copies its control into a run flag and
// enables or dims the controls that make sense next, so that timed readings
// and fast runs never overlap.

#include <initializer_list>
#include <string>

#include "acquisition/live_table.h"
#include "acquisition/reading_session.h"
#include "acquisition/statistics.h"
#include "app/callbacks.h"
#include "app/reconstruction_run.h"
#include "app/run_state.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"

namespace {

void Dim(int control, int dimmed) { SetCtrlAttribute(panelHandle, control, ATTR_DIMMED, dimmed); }

void DimDetectorSwitches(int dimmed) {
  for (int control = PANEL_DET01; control <= PANEL_DET12; ++control) Dim(control, dimmed);
}

}  // namespace

RPT_CALLBACK(ONOFF_Readings) {
  if (event != EVENT_COMMIT) return 0;
  StartMinMax();
  GetCtrlVal(panelHandle, PANEL_READINGS, &Readings);
  if (Readings == 1) {
    ReadingSF();
    for (int control :
         {PANEL_TYPE_READINGS, PANEL_SAMPLING_TIME, PANEL_SAMPLING_NOTE, PANEL_SAVEFILE})
      Dim(control, 1);
    Dim(PANEL_GRAPH, 0);
    DimDetectorSwitches(1);
  } else {
    ReadingEF();
    if (SaveFile == 1) Dim(PANEL_TYPE_READINGS, 0);
    for (int control : {PANEL_SAMPLING_TIME, PANEL_SAMPLING_NOTE, PANEL_SAVEFILE}) Dim(control, 0);
    Dim(PANEL_GRAPH, 1);
    DimDetectorSwitches(0);
  }
  return 0;
}

RPT_CALLBACK(ONOFF_Type_of_Readings) {
  if (event != EVENT_COMMIT) return 0;
  GetCtrlVal(panelHandle, PANEL_TYPE_READINGS, &TypeReadings);
  // Timed readings enable the timed controls and dim the fast-run ones; any
  // other value the reverse. Always in the same order.
  int fast = TypeReadings == 1 ? 1 : 0;  // dimmed state of the fast-run controls
  for (int control : {PANEL_EVENTS, PANEL_START_SAMPLING, PANEL_SLEEP}) Dim(control, fast);
  for (int control :
       {PANEL_MINMAX, PANEL_SAVEFILE, PANEL_SAMPLING_TIME, PANEL_SAMPLING_NOTE, PANEL_READINGS})
    Dim(control, 1 - fast);
  DimDetectorSwitches(1 - fast);
  return 0;
}

RPT_CALLBACK(ONOFF_MinMax) {
  if (event != EVENT_COMMIT) return 0;
  GetCtrlVal(panelHandle, PANEL_MINMAX, &MinMaxS);
  for (int row = 1; row <= 12; ++row) {
    SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(acquisition::kColCountStats, row), "N/D");
    SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(acquisition::kColPercentStats, row), "N/D");
  }
  F1 = 0;
  return 0;
}

RPT_CALLBACK(ONOFF_SaveFile) {
  if (event != EVENT_COMMIT) return 0;
  GetCtrlVal(panelHandle, PANEL_SAVEFILE, &SaveFile);
  Dim(PANEL_TYPE_READINGS, SaveFile == 1 ? 0 : 1);
  return 0;
}

// The method is one run-state value shown in two places: the acquisition
// panel's switch (1 map, 0 CARPT) and the calibration panel's ring, whose
// items carry the same numbers (so another method is one more item: 2, the
// likelihood). For a method the switch has no position for, the switch stays
// where it was and the note beside it names the method; moving the switch
// goes back to the method it shows.
namespace {

// The switch has positions for the map search and CARPT.
bool OnTheSwitch(const rpt::reconstruction::MethodEntry* m) {
  return m == &rpt::reconstruction::kMapMethod || m == &rpt::reconstruction::kCarptMethod;
}

void ShowMethodNote() {
  const rpt::reconstruction::MethodEntry* m = app::MethodOfPanelValue(RPTMET);
  SetCtrlVal(panelHandle, PANEL_METHOD_NOTE,
             m != nullptr && !OnTheSwitch(m)
                 ? (std::string(m->title) + " (chosen on the calibration panel)").c_str()
                 : "");
  // The whole-trajectory choice belongs to the likelihood alone.
  SetCtrlAttribute(mcPanelHandle, MCPANEL_FIT_TRAJECTORY, ATTR_DIMMED,
                   m == &rpt::reconstruction::kLikelihoodMethod ? 0 : 1);
}

}  // namespace

RPT_CALLBACK(Montecarlo_CARPT) {
  if (event != EVENT_COMMIT) return 0;
  GetCtrlVal(panelHandle, PANEL_RPTMET, &RPTMET);
  SetCtrlVal(mcPanelHandle, MCPANEL_RPTMET, RPTMET);
  ShowMethodNote();
  return 0;
}

RPT_CALLBACK(Method_Ring) {
  if (event != EVENT_COMMIT) return 0;
  GetCtrlVal(mcPanelHandle, MCPANEL_RPTMET, &RPTMET);
  // The switch shows the two methods it knows; it stays as it is for any other.
  if (OnTheSwitch(app::MethodOfPanelValue(RPTMET))) SetCtrlVal(panelHandle, PANEL_RPTMET, RPTMET);
  ShowMethodNote();
  return 0;
}

RPT_CALLBACK(SetPoint_SamplingTime) {
  if (event != EVENT_COMMIT) return 0;
  GetCtrlVal(panelHandle, PANEL_SAMPLING_TIME, &SamplingTime);
  SetCtrlAttribute(panelHandle, PANEL_EVENT_TIMER, ATTR_INTERVAL, SamplingTime);
  return 0;
}
