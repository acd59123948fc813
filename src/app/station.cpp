#include "app/station.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

#include "app/callbacks.h"
#include "app/remembered_settings.h"
#include "app/run_state.h"
#include "detectors/simulated_network.h"
#include "display/graph3d.h"
#include "montecarlo/constants.h"
#include "montecarlo/photon_model.h"
#include "montecarlo/response.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"
#include "util/default_setup.h"

namespace app {

namespace {
constexpr const char* kPanelFile = "Zelk 01.uir";

int Fail(const char* what) {
  std::fprintf(stderr, "rpt-station: cannot start: %s\n",
               platform::LastLoadError().empty() ? what : platform::LastLoadError().c_str());
  return -1;
}
}  // namespace

std::shared_ptr<detectors::RateModel> SimulatedResponse() {
  // The simulated detectors answer with the calibrated response of the
  // default setup the calibration panel starts with, so that simulated
  // acquisitions and a calibration run with those settings agree.
  const rpt::CalibrationSetup setup = rpt::DefaultCalibrationSetup();
  const double activityBq = rpt::kDefaultActivityUci * rpt::montecarlo::kBecquerelPerMicrocurie;
  return std::make_shared<detectors::PathResponseModel>(
      [setup, activityBq](int detector, const detectors::Vec3& tracer) {
        const rpt::DetectorSetup& s = setup[detector - 1];
        // Metres as the calibration takes them from the setup's centimetres.
        rpt::montecarlo::DetectorGeometry geometry{s.x_cm / 100.0, s.y_cm / 100.0, s.z_cm / 100.0};
        return rpt::montecarlo::ExpectedCountRate(geometry, activityBq, tracer.x, tracer.y,
                                                  tracer.z, s.dead_time_s, s.mu_per_m, 1, s.gain);
      },
      detectors::TracerPosition);
}

std::shared_ptr<detectors::RateModel> SimulatedResponse(const rpt::CalibrationSetup& rig,
                                                        std::function<detectors::Vec3(double)> path,
                                                        int histories) {
  const double activityBq = rpt::kDefaultActivityUci * rpt::montecarlo::kBecquerelPerMicrocurie;
  const double crystal = rpt::montecarlo::CrystalFactor();
  // Each (detector, position) is estimated once: a tracer held still costs
  // one estimate per detector, however long it is counted. The map is
  // emptied when it grows past a bound (a moving tracer seldom repeats).
  struct Cache {
    std::mutex mutex;
    std::map<std::tuple<int, double, double, double>, double> rates;
  };
  auto cache = std::make_shared<Cache>();
  return std::make_shared<detectors::PathResponseModel>(
      [rig, activityBq, crystal, histories, cache](int detector, const detectors::Vec3& tracer) {
        const auto key = std::make_tuple(detector, tracer.x, tracer.y, tracer.z);
        {
          std::lock_guard<std::mutex> lock(cache->mutex);
          const auto found = cache->rates.find(key);
          if (found != cache->rates.end()) return found->second;
        }
        const rpt::DetectorSetup& s = rig[detector - 1];
        // Metres as the calibration takes them from the setup's centimetres.
        const rpt::montecarlo::DetectorGeometry geometry{s.x_cm / 100.0, s.y_cm / 100.0,
                                                         s.z_cm / 100.0};
        double rate = 0;
        if (geometry.xd != 0 || geometry.yd != 0) {
          const double e = rpt::montecarlo::IndependentEfficiency(
              rpt::montecarlo::PhotonModel::kDocumented, geometry, s.mu_per_m, tracer.x, tracer.y,
              tracer.z, histories);
          const double trueRate = rpt::montecarlo::kGammaYield * activityBq * crystal * e * s.gain;
          rate = trueRate / (s.dead_time_s * trueRate + 1.0);
        }
        std::lock_guard<std::mutex> lock(cache->mutex);
        if (cache->rates.size() > 200000) cache->rates.clear();
        cache->rates.emplace(key, rate);
        return rate;
      },
      std::move(path));
}

std::shared_ptr<detectors::SimulatedNetwork> InstallDefaultComponents(
    std::uint64_t seed, std::shared_ptr<detectors::RateModel> rates) {
  display::RegisterGraphComponent();
  auto network = std::make_shared<detectors::SimulatedNetwork>(
      rates != nullptr ? std::move(rates) : SimulatedResponse(), seed);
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
  NoteDescriptionValues();
  DisplayPanel(panelHandle);
  GetObjHandleFromActiveXCtrl(panelHandle, PANEL_MCB, &UCONN2Handle);
  GetObjHandleFromActiveXCtrl(panelHandle, PANEL_GRAPH3D, &gGraph);
  GetObjHandleFromActiveXCtrl(mcPanelHandle, MCPANEL_GRAPH3D, &mcGraph);
  return 0;
}

int RunStation(SettingsStore* settings) {
  if (StartStation() != 0) return -1;
  if (settings != nullptr) AttachSettings(*settings);
  RunUserInterface();
  DetachSettings();
  return 0;
}

}  // namespace app
