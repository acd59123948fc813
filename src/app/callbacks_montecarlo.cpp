// Calibration panel: the grid, the Monte Carlo simulation, their viewers and
// the setup file.
//
// The simulation runs off the user-interface thread, one detector per long
// task: between detectors (on the interface thread) the status shows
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
// montecarlo/setup_file.h); Save_Setup and Load_Setup write and read it
// through the file popup.

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "app/calibration_tables.h"
#include "app/callbacks.h"
#include "app/file_popup.h"
#include "app/run_state.h"
#include "app/status_text.h"
#include "montecarlo/grid.h"
#include "montecarlo/setup_file.h"
#include "montecarlo/simulation.h"
#include "panels/panel_ids.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/userint.h"
#include "util/error.h"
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

double Cell(int table, int column, int row) {
  double v = 0;
  GetTableCellVal(mcPanelHandle, table, MakePoint(column, row), &v);
  return v;
}

// The two tables: positions (cm) in detector table columns 5-7, the
// least-squares coefficients in its columns 2-4; dead time and contents
// attenuation in response table columns 2-3.
mc::CalibrationSetup ReadTables() {
  mc::CalibrationSetup setup{};
  for (int n = 1; n <= mc::kDetectorCount; ++n) {
    mc::DetectorSetup& d = setup[n - 1];
    d.x_cm = Cell(MCPANEL_DETECTOR_TABLE, 5, n);
    d.y_cm = Cell(MCPANEL_DETECTOR_TABLE, 6, n);
    d.z_cm = Cell(MCPANEL_DETECTOR_TABLE, 7, n);
    d.ea0 = Cell(MCPANEL_DETECTOR_TABLE, 2, n);
    d.ea1 = Cell(MCPANEL_DETECTOR_TABLE, 3, n);
    d.ea2 = Cell(MCPANEL_DETECTOR_TABLE, 4, n);
    d.dead_time_s = Cell(MCPANEL_RESPONSE_TABLE, 2, n);
    d.mu_per_m = Cell(MCPANEL_RESPONSE_TABLE, 3, n);
  }
  return setup;
}

void WriteTables(const mc::CalibrationSetup& setup) {
  for (int n = 1; n <= mc::kDetectorCount; ++n) {
    const mc::DetectorSetup& d = setup[n - 1];
    SetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(5, n), d.x_cm);
    SetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(6, n), d.y_cm);
    SetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(7, n), d.z_cm);
    SetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(2, n), d.ea0);
    SetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(3, n), d.ea1);
    SetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(4, n), d.ea2);
    SetTableCellVal(mcPanelHandle, MCPANEL_RESPONSE_TABLE, MakePoint(2, n), d.dead_time_s);
    SetTableCellVal(mcPanelHandle, MCPANEL_RESPONSE_TABLE, MakePoint(3, n), d.mu_per_m);
  }
}

// One simulation command: the run and what its tasks hand back.
struct SimulationJob {
  std::unique_ptr<mc::CalibrationRun> run;
  mc::PhotonModel model = mc::PhotonModel::kDocumented;
  std::string error;
  bool cancelled = false;
};

void EndSimulation(const std::shared_ptr<SimulationJob>& job) {
  SetSimStatus("Standby", app::StatusGreen());
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 0);
  if (!job->error.empty()) {
    MessagePopup(kSimTitle, (job->error + "\nThe earlier simulation files are unchanged.").c_str());
  } else if (job->cancelled) {
    MessagePopup(kSimTitle,
                 "The simulation was cancelled; the earlier simulation files are "
                 "unchanged.");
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
          job->run->ComputeDetector(n, control);
          if (progress.Cancelled()) throw rpt::Cancelled();
          if (n == mc::kDetectorCount) job->run->WriteFiles(control);
        } catch (const rpt::Cancelled&) {
          job->cancelled = true;
        } catch (const std::exception& e) {
          job->error = e.what();
        }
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
}  // namespace app

RPT_CALLBACK(Generate_Coordinates) {
  if (event != EVENT_COMMIT) return 0;
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 1);
  try {
    mc::WriteGridFile(mc::kGridFileName);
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
  // The panel is dimmed for the whole run, so reading every row now is
  // reading each just before its detector.
  params.setup = ReadTables();
  int exact = 0;
  GetCtrlVal(mcPanelHandle, MCPANEL_PHOTON_MODEL, &exact);
  params.model = exact != 0 ? mc::PhotonModel::kExact : mc::PhotonModel::kDocumented;
  job->model = params.model;
  try {
    job->run = std::make_unique<mc::CalibrationRun>(
        params, mc::DefaultSimulationFiles(platform::MapPath(rpt::workspace::JoinedFilePath())),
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
  try {
    mc::WriteSetupFile(path, ReadTables());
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
  } catch (const std::exception& e) {
    MessagePopup("Load setup", (std::string(e.what()) + "\nThe tables are unchanged.").c_str());
  }
  return 0;
}
