#include "app/station.h"

#include <cstdio>

#include "app/callbacks.h"
#include "app/run_state.h"
#include "detectors/simulated_network.h"
#include "display/graph3d.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"

namespace app {

namespace {
constexpr const char* kPanelFile = "Zelk 01.uir";

int Fail(const char* what) {
  std::fprintf(stderr, "rpt-station: cannot start: %s\n",
               platform::LastLoadError().empty() ? what : platform::LastLoadError().c_str());
  return -1;
}
}  // namespace

std::shared_ptr<detectors::SimulatedNetwork> InstallDefaultComponents(std::uint64_t seed) {
  display::RegisterGraphComponent();
  auto network = std::make_shared<detectors::SimulatedNetwork>(
      std::make_shared<detectors::InverseSquareModel>(), seed);
  detectors::RegisterSimulatedNetwork(network);
  return network;
}

int StartStation() {
  RegisterAllCallbacks();
  panelHandle = LoadPanel(0, kPanelFile, PANEL);
  if (panelHandle < 0) return Fail("the acquisition panel cannot be loaded");
  // A description that holds the acquisition panel but not the other two is
  // damaged as well: refuse it now rather than leave dead buttons behind.
  mcPanelHandle = LoadPanel(panelHandle, kPanelFile, MCPANEL);
  if (mcPanelHandle < 0) return Fail("the calibration panel cannot be loaded");
  resPanelHandle = LoadPanel(panelHandle, kPanelFile, RESPANEL);
  if (resPanelHandle < 0) return Fail("the results panel cannot be loaded");
  DisplayPanel(panelHandle);
  GetObjHandleFromActiveXCtrl(panelHandle, PANEL_MCB, &UCONN2Handle);
  GetObjHandleFromActiveXCtrl(panelHandle, PANEL_GRAPH3D, &gGraph);
  GetObjHandleFromActiveXCtrl(mcPanelHandle, MCPANEL_GRAPH3D, &mcGraph);
  return 0;
}

int RunStation() {
  if (StartStation() != 0) return -1;
  RunUserInterface();
  return 0;
}

}  // namespace app
