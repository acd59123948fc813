// Opening and closing the secondary panels, showing a count file, quitting.

#include <string>

#include "app/callbacks.h"
#include "app/file_popup.h"
#include "app/run_state.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"
#include "util/workspace.h"

namespace {

// Dims the acquisition panel while the secondary one is open; DimFlag records that state for code
// outside these callbacks, so the two must change together.
void ShowSecondary(int panel) {
  DisplayPanel(panel);
  SetPanelAttribute(panelHandle, ATTR_DIMMED, 1);
  DimFlag = 1;
}

// The panel is only hidden, not discarded, so its handle from StartStation still works at the next
// opening.
void HideSecondary(int panel) {
  HidePanel(panel);
  SetPanelAttribute(panelHandle, ATTR_DIMMED, 0);
  DimFlag = 0;
}

}  // namespace

RPT_CALLBACK(End_Program) {
  if (event != EVENT_COMMIT) return 0;
  CA_VariantSetNULL(&vaData);
  psa = vaData.parray;
  CA_FreeMemory(lArray);
  // Cleared so that nothing later reads or frees the released array through this global.
  lArray = nullptr;
  // Ends the event loop: RunUserInterface returns in RunStation, which then detaches the settings
  // store.
  QuitUserInterface(0);
  return 0;
}

RPT_CALLBACK(Open_Monte_Carlo) {
  if (event == EVENT_COMMIT) ShowSecondary(mcPanelHandle);
  return 0;
}

RPT_CALLBACK(M_C_End_Program) {
  if (event == EVENT_COMMIT) HideSecondary(mcPanelHandle);
  return 0;
}

RPT_CALLBACK(Open_Results) {
  if (event == EVENT_COMMIT) ShowSecondary(resPanelHandle);
  return 0;
}

RPT_CALLBACK(R_End_Program) {
  if (event == EVENT_COMMIT) HideSecondary(resPanelHandle);
  return 0;
}

RPT_CALLBACK(Open_File) {
  if (event == EVENT_COMMIT)
    app::ChooseAndShow("Open file", rpt::workspace::PopupFolder(rpt::workspace::Folder::kCounts));
  return 0;
}
