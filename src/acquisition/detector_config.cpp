// The detector switches and the command sequences they send.

#include "acquisition/detector_config.h"

#include <cstdio>
#include <string>

#include "acquisition/acquisition_state.h"
#include "acquisition/callbacks.h"
#include "acquisition/run_state.h"
#include "detectors/mcb.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"

HRESULT SETSENSORS(int mode, std::string* failed_step) {
  // The texts are rebuilt on every call, switching off included, so that they
  // always show what the controls held when the operator last acted.
  GetCtrlVal(panelHandle, PANEL_HV, &SenVar);
  std::snprintf(SETSENSORVOLT, sizeof SETSENSORVOLT, "%7s%4d", "SET_HV ", SenVar);
  GetCtrlVal(panelHandle, PANEL_LLD, &SenVar);
  std::snprintf(SLLD, sizeof SLLD, "%8s%2d", "SET_LLD ", SenVar);
  GetCtrlVal(panelHandle, PANEL_ULD, &SenVar);
  std::snprintf(SULD, sizeof SULD, "%8s%4d", "SET_ULD ", SenVar);

  // Every step is taken whatever the earlier ones gave, as before; the first
  // failure is what the caller is told.
  HRESULT first = S_OK;
  auto note = [&](HRESULT status, const char* step) {
    if (status < 0 && first >= 0) {
      first = status;
      if (failed_step != nullptr) *failed_step = step;
    }
  };
  note(UMCBILib__DUMCBICONN2SetAddress(UCONN2Handle, nullptr, AddressZelk), "set address");
  note(UMCBILib__DUMCBICONN2Open(UCONN2Handle, nullptr), "open");
  if (mode == 1) {
    for (const char* command :
         {"CLEAR_ALL", "ENAB_HV", static_cast<const char*>(SETSENSORVOLT), "SET_MODE_LIST",
          "SET_GAIN_FINE 0.7865", static_cast<const char*>(SLLD), static_cast<const char*>(SULD),
          "STOP"})
      note(UMCBILib__DUMCBICONN2Comm(UCONN2Handle, nullptr, command, nullptr), command);
  } else {
    for (const char* command : {"DISABLE_HV", "SET_HV 0", "CLEAR_ALL", "STOP", "SET_MODE_PHA"})
      note(UMCBILib__DUMCBICONN2Comm(UCONN2Handle, nullptr, command, nullptr), command);
  }
  note(UMCBILib__DUMCBICONN2Close(UCONN2Handle, nullptr), "close");
  return first;
}

namespace {

// One member of the switch family: control, flag and address differ only.
int DetectorSwitch(int panel, int control, int event, int detector) {
  static const char* const kAddress[12] = {"#1", "#2", "#3", "#4",  "#5",  "#6",
                                           "#7", "#8", "#9", "#10", "#11", "#12"};
  if (event != EVENT_COMMIT) return 0;
  int& flag = app::ZelkFlag(detector);
  GetCtrlVal(panel, control, &flag);
  AddressZelk = kAddress[detector - 1];
  std::string step;
  if (SETSENSORS(flag, &step) < 0) {
    const std::string name = "Detector " + std::to_string(detector);
    std::string text = name + " (" + kAddress[detector - 1] + ") ";
    if (flag == 1) {
      // A detector that did not take its settings is not counted as on.
      flag = 0;
      SetCtrlVal(panel, control, 0);
      text += "could not be configured: \"" + step +
              "\" failed. Its switch is off; check the detector and switch it on again.";
    } else {
      text += "did not confirm switching off: \"" + step + "\" failed.";
    }
    MessagePopup(name.c_str(), text.c_str());
  }
  return 0;
}

}  // namespace

RPT_CALLBACK(ONOFF_Zelk01) { return DetectorSwitch(panel, control, event, 1); }
RPT_CALLBACK(ONOFF_Zelk02) { return DetectorSwitch(panel, control, event, 2); }
RPT_CALLBACK(ONOFF_Zelk03) { return DetectorSwitch(panel, control, event, 3); }
RPT_CALLBACK(ONOFF_Zelk04) { return DetectorSwitch(panel, control, event, 4); }
RPT_CALLBACK(ONOFF_Zelk05) { return DetectorSwitch(panel, control, event, 5); }
RPT_CALLBACK(ONOFF_Zelk06) { return DetectorSwitch(panel, control, event, 6); }
RPT_CALLBACK(ONOFF_Zelk07) { return DetectorSwitch(panel, control, event, 7); }
RPT_CALLBACK(ONOFF_Zelk08) { return DetectorSwitch(panel, control, event, 8); }
RPT_CALLBACK(ONOFF_Zelk09) { return DetectorSwitch(panel, control, event, 9); }
RPT_CALLBACK(ONOFF_Zelk10) { return DetectorSwitch(panel, control, event, 10); }
RPT_CALLBACK(ONOFF_Zelk11) { return DetectorSwitch(panel, control, event, 11); }
RPT_CALLBACK(ONOFF_Zelk12) { return DetectorSwitch(panel, control, event, 12); }
