// Calibration panel: the grid, the Monte Carlo simulation, their viewers and
// the setup file.
//
// The simulation runs off the user-interface thread, one detector per long
// task, each detector's file written on a helper while the next one is
// computed: between detectors (on the interface thread) the status shows
// "In Progress S01" .. "In Progress S12" in red, the progress box shows the
// detector and the percentage, and Cancel stops the run. All thirteen files
// are replaced together only when the last detector is done, so a cancelled
// or failed run leaves the previous files intact. The panel stays dimmed
// until the run ends with "Standby" in green. Operator errors (no grid file,
// no simulated-counts folder, a detector on the vessel axis, a bad setup
// file) are told in a message naming the file, line or detector.
//
// The "Photon model" switch chooses the documented model (the default) or the
// exact one for the next run; "Last simulation" names the model a completed
// run used, since the switch may be moved afterwards. Files and formats are
// the same with either.
//
// The setup file holds the panel's two tables as CSV (see
// util/setup_file.h); Save_Setup and Load_Setup write and read it
// through the file popup.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "acquisition/calibration_cells.h"
#include "app/calibration_tables.h"
#include "app/callbacks.h"
#include "app/file_popup.h"
#include "app/run_state.h"
#include "app/status_text.h"
#include "app/workspace.h"
#include "montecarlo/grid.h"
#include "montecarlo/setup_file.h"
#include "montecarlo/simulation.h"
#include "panels/panel_ids.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/userint.h"
#include "util/c_locale.h"
#include "util/error.h"
#include "util/provenance.h"
#include "util/workspace.h"

namespace {

namespace mc = rpt::montecarlo;

constexpr const char* kSimTitle = "Monte Carlo simulation";

void SetSimStatus(const std::string& text, int color) {
  app::ShowStatus(mcPanelHandle, MCPANEL_SIM_STATUS, text, color);
}

std::string InProgressText(int detector) {
  char text[32];
  std::snprintf(text, sizeof text, "In Progress S%02d", detector);
  return text;
}

// Each number of a detector's setup and the table column that holds it.
struct SetupCell {
  const acquisition::CalibrationColumn& column;
  double mc::DetectorSetup::*value;
};
const SetupCell kSetupCells[] = {
    {acquisition::kDetectorX, &mc::DetectorSetup::x_cm},
    {acquisition::kDetectorY, &mc::DetectorSetup::y_cm},
    {acquisition::kDetectorZ, &mc::DetectorSetup::z_cm},
    {acquisition::kDetectorEa0, &mc::DetectorSetup::ea0},
    {acquisition::kDetectorEa1, &mc::DetectorSetup::ea1},
    {acquisition::kDetectorEa2, &mc::DetectorSetup::ea2},
    {acquisition::kResponseDeadTime, &mc::DetectorSetup::dead_time_s},
    {acquisition::kResponseAttenuation, &mc::DetectorSetup::mu_per_m},
};

// The two tables as one setup; a cell that cannot be read throws.
mc::CalibrationSetup ReadTables() {
  mc::CalibrationSetup setup{};
  for (int n = 1; n <= mc::kDetectorCount; ++n) {
    for (const SetupCell& c : kSetupCells)
      setup[n - 1].*c.value = acquisition::ReadCalibrationCell(c.column, n);
    setup[n - 1].gain = SetupGains[n - 1];
  }
  return setup;
}

void WriteTables(const mc::CalibrationSetup& setup) {
  for (int n = 1; n <= mc::kDetectorCount; ++n) {
    for (const SetupCell& c : kSetupCells)
      acquisition::WriteCalibrationCell(c.column, n, setup[n - 1].*c.value);
    SetupGains[n - 1] = setup[n - 1].gain;
  }
}

// One simulation command: the run and what its tasks hand back.
struct SimulationJob {
  std::shared_ptr<rpt::WorkspaceLock> lock;  // held from start to end of the run
  double started = app::SummaryClock();
  std::unique_ptr<mc::CalibrationRun> run;
  mc::PhotonModel model = mc::PhotonModel::kDocumented;
  std::string error;
  bool cancelled = false;
};

void EndSimulation(const std::shared_ptr<SimulationJob>& job) {
  job->lock.reset();
  SetSimStatus("Standby", app::StatusGreen());
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 0);
  if (!job->error.empty()) {
    MessagePopup(kSimTitle, (job->error + "\nThe earlier simulation files are unchanged.").c_str());
  } else if (job->cancelled) {
    MessagePopup(kSimTitle,
                 "The simulation was cancelled; the earlier simulation files are "
                 "unchanged.");
  } else {
    app::ShowSummary(mcPanelHandle, MCPANEL_SUMMARY,
                     "Simulation: \"MCSimSen01.txt\" .. \"MCSimSen12.txt\" and "
                     "\"MonteCarloSim.txt\" written" +
                         app::TakenSince(job->started));
  }
}

std::string Clock() {
  const platform::LocalTime t = platform::GetLocalTime();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

// The model a completed run used, beside the switch that may change later.
void ShowLastSimulation(mc::PhotonModel model) {
  const std::string text = std::string(model == mc::PhotonModel::kExact ? "Exact" : "Documented") +
                           " photon model, finished " + Clock();
  SetCtrlVal(mcPanelHandle, MCPANEL_LAST_SIMULATION, text.c_str());
}

std::string Number(double v) {
  const rpt::CLocaleScope c_locale;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// The run's files with its provenance sidecar beside the joined file,
// replaced with the set: the options that decide the counts, the library
// generator's state at the start (the run's seed); the setup is the panel's
// tables, the grid file is read.
mc::SimulationFiles FilesWithProvenance(const mc::SimulationParams& params, std::uint32_t seed) {
  mc::SimulationFiles files =
      mc::DefaultSimulationFiles(platform::MapPath(rpt::workspace::JoinedFilePath()));
  rpt::Provenance& p = files.provenance;
  p.kind = "simulation";
  p.method = mc::PhotonModelName(params.model);
  p.started = rpt::LocalTimeStamp();
  p.options = {{"histories", std::to_string(params.histories)},
               {"seed", std::to_string(seed)},
               {"model", p.method},
               {"count-time-s", Number(params.count_time_s)},
               {"activity-uci", Number(params.activity_uci)},
               {"setup", "the calibration panel's tables"}};
  p.inputs = {files.grid};
  return files;
}

// Detector n's task; its completion (on the interface thread) starts the next.
void SimulateDetector(std::shared_ptr<SimulationJob> job, int n) {
  SetSimStatus(InProgressText(n), app::StatusRed());
  platform::RunLongTask(
      kSimTitle,
      [job, n](platform::TaskProgress& progress) {
        std::atomic<bool> cancel{false};
        mc::RunControl control;
        control.cancel = &cancel;
        control.progress = [&](int, double fraction) {
          if (progress.Cancelled()) cancel.store(true);
          progress.Report(fraction, "Detector " + std::to_string(n) + " of 12, " +
                                        std::to_string(static_cast<int>(fraction * 100)) + "%");
        };
        try {
          if (progress.Cancelled()) throw rpt::Cancelled();
          // The detector's file is written on a helper while the next task
          // computes; the last task writes the joined file and replaces all.
          job->run->ComputeDetectorAndFile(n, control);
          if (progress.Cancelled()) throw rpt::Cancelled();
          if (n == mc::kDetectorCount) job->run->FinishFiles(control);
        } catch (const rpt::Cancelled&) {
          job->cancelled = true;
        } catch (const std::exception& e) {
          job->error = e.what();
        }
        // A run that stops here drops its temporaries now, not when the
        // last reference to the job goes.
        if (job->cancelled || !job->error.empty()) job->run.reset();
      },
      [job, n] {
        if (!job->error.empty() || job->cancelled) {
          EndSimulation(job);
        } else if (n < mc::kDetectorCount) {
          SimulateDetector(job, n + 1);
        } else {
          // The library generator runs on across simulations, as rand() did.
          mc::ProcessLibraryRand().state = job->run->LibraryStateAfter();
          ShowLastSimulation(job->model);
          EndSimulation(job);
        }
      });
}

}  // namespace

namespace app {
rpt::CalibrationSetup CalibrationTables() { return ReadTables(); }
void LoadCalibrationTables(const rpt::CalibrationSetup& setup) { WriteTables(setup); }
}  // namespace app

RPT_CALLBACK(Generate_Coordinates) {
  if (event != EVENT_COMMIT) return 0;
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 1);
  const double started = app::SummaryClock();
  try {
    const auto lock = app::LockWorkspace();
    mc::WriteGridFile(mc::kGridFileName);
    app::ShowSummary(mcPanelHandle, MCPANEL_SUMMARY,
                     std::string("\"") + mc::kGridFileName +
                         "\": 19200 calibration positions written" + app::TakenSince(started));
  } catch (const std::exception& e) {
    MessagePopup("Calibration grid",
                 (std::string(e.what()) + "\nThe earlier grid file is unchanged.").c_str());
  }
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 0);
  return 0;
}

RPT_CALLBACK(Open_File_G_C) {
  if (event != EVENT_COMMIT) return 0;
  if (OpenDocumentInDefaultViewer(mc::kGridFileName, 2) < 0) {
    MessagePopup("Calibration grid", "\"GCoordinate.txt\" cannot be opened; write the grid first.");
  }
  return 0;
}

RPT_CALLBACK(Simulation_Counts) {
  if (event != EVENT_COMMIT) return 0;
  ProcessSystemEvents();
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 1);
  auto job = std::make_shared<SimulationJob>();
  mc::SimulationParams params;
  GetCtrlVal(mcPanelHandle, MCPANEL_SOURCE_ACTIVITY, &params.activity_uci);
  GetCtrlVal(mcPanelHandle, MCPANEL_COUNT_TIME, &params.count_time_s);
  // 1001, the documented count, unless the operator asks for a smoother map.
  GetCtrlVal(mcPanelHandle, MCPANEL_HISTORIES, &params.histories);
  int exact = 0;
  GetCtrlVal(mcPanelHandle, MCPANEL_PHOTON_MODEL, &exact);
  params.model = exact != 0 ? mc::PhotonModel::kExact : mc::PhotonModel::kDocumented;
  job->model = params.model;
  try {
    // The panel is dimmed for the whole run, so reading every row now is
    // reading each just before its detector.
    params.setup = ReadTables();
    job->lock = app::LockWorkspace();
    mc::ValidateSimulationParams(params.count_time_s, params.activity_uci);
    job->run = std::make_unique<mc::CalibrationRun>(
        params, FilesWithProvenance(params, mc::ProcessLibraryRand().state),
        mc::ProcessLibraryRand().state);
  } catch (const std::exception& e) {
    job->error = e.what();
    EndSimulation(job);
    return 0;
  }
  SimulateDetector(job, 1);
  return 0;
}

RPT_CALLBACK(Open_File_S_C) {
  if (event == EVENT_COMMIT)
    app::ChooseAndShow("Simulated counts",
                       rpt::workspace::PopupFolder(rpt::workspace::Folder::kSimCounts));
  return 0;
}

RPT_CALLBACK(Save_Setup) {
  if (event != EVENT_COMMIT) return 0;
  std::string path;
  if (FileSelectPopup("", "*.csv", "*.csv", "Save Setup", 1, 0, 0, 1, 1, &path) ==
      VAL_NO_FILE_SELECTED)
    return 0;
  // Load setup lists *.csv only: a name typed without the suffix gets it.
  path = app::WithCsvSuffix(path);
  try {
    mc::WriteSetupFile(path, ReadTables());
    app::ShowSummary(mcPanelHandle, MCPANEL_SUMMARY, "Setup saved to \"" + path + "\"");
  } catch (const std::exception& e) {
    MessagePopup("Save setup", e.what());
  }
  return 0;
}

RPT_CALLBACK(Load_Setup) {
  if (event != EVENT_COMMIT) return 0;
  std::string path;
  if (FileSelectPopup("", "*.csv", "*.csv", "Load Setup", 2, 0, 0, 1, 0, &path) ==
      VAL_NO_FILE_SELECTED)
    return 0;
  try {
    WriteTables(mc::ReadSetupFile(path));  // read completely before any cell changes
    app::ShowSummary(mcPanelHandle, MCPANEL_SUMMARY, "Setup loaded from \"" + path + "\"");
  } catch (const std::exception& e) {
    MessagePopup("Load setup", (std::string(e.what()) + "\nThe tables are unchanged.").c_str());
  }
  return 0;
}
