// Results panel: the trajectory analysis run and the viewer for its files.
//
// The run reads the panel settings, lets the operator choose a coordinate
// file, and hands the work to the analysis engine off the user-interface
// thread, with the results panel dimmed and "In Progress" in red; when it
// ends the panel comes back with "Standby" in green. Errors (a file that
// cannot be read, a bad record, a missing results folder) reach the operator
// as a message; the previous result files then stay as they were. No
// thread-priority change is made: the work has a thread of its own and the
// window stays responsive.

#include <memory>
#include <string>

#include "analysis/analysis_run.h"
#include "app/callbacks.h"
#include "app/file_popup.h"
#include "app/run_state.h"
#include "app/status_text.h"
#include "panels/panel_ids.h"
#include "platform/paths.h"
#include "platform/userint.h"
#include "util/error.h"
#include "util/workspace.h"

namespace {

constexpr const char* kTitle = "Analyze results";

void SetStatus(const char* text, int color) {
  app::ShowStatus(resPanelHandle, RESPANEL_STATUS, text, color);
}

rpt::analysis::AnalysisParams ReadSettings() {
  rpt::analysis::AnalysisParams p;
  GetCtrlVal(resPanelHandle, RESPANEL_X_MIN, &p.x_min);
  GetCtrlVal(resPanelHandle, RESPANEL_X_MAX, &p.x_max);
  GetCtrlVal(resPanelHandle, RESPANEL_Y_MIN, &p.y_min);
  GetCtrlVal(resPanelHandle, RESPANEL_Y_MAX, &p.y_max);
  GetCtrlVal(resPanelHandle, RESPANEL_Z_MIN, &p.z_min);
  GetCtrlVal(resPanelHandle, RESPANEL_Z_MAX, &p.z_max);
  GetCtrlVal(resPanelHandle, RESPANEL_VEL_MIN, &p.vel_min);
  GetCtrlVal(resPanelHandle, RESPANEL_VEL_MAX, &p.vel_max);
  GetCtrlVal(resPanelHandle, RESPANEL_MIN_COUNT, &p.min_count);
  return p;
}

// What the worker hands back to the user-interface thread.
struct Outcome {
  rpt::analysis::AnalysisSummary summary;
  std::string error;
  bool cancelled = false;
};

}  // namespace

RPT_CALLBACK(Analyze_Results) {
  if (event != EVENT_COMMIT) return 0;
  SetStatus("In Progress", app::StatusRed());
  const rpt::analysis::AnalysisParams params = ReadSettings();
  if (FileSelectPopup(rpt::workspace::PopupFolder(rpt::workspace::Folder::kCoordinates).c_str(),
                      "*.*", "*.*", "Select File", 2, 0, 0, 0, 0,
                      &FileBrowser) == VAL_NO_FILE_SELECTED) {
    SetStatus("Standby", app::StatusGreen());
    return 0;
  }
  const std::string input = platform::MapPath(FileBrowser);
  const std::string results =
      platform::MapPath(rpt::workspace::DriveFolder(rpt::workspace::Folder::kResults));
  auto outcome = std::make_shared<Outcome>();
  SetPanelAttribute(resPanelHandle, ATTR_DIMMED, 1);
  platform::RunLongTask(
      "Trajectory analysis",
      [input, results, params, outcome](platform::TaskProgress& progress) {
        rpt::analysis::AnalysisOptions options;
        options.progress = [&progress](double f, const std::string& text) {
          progress.Report(f, text);
        };
        options.cancelled = [&progress] { return progress.Cancelled(); };
        try {
          outcome->summary = rpt::analysis::RunAnalysis(input, results, params, options);
        } catch (const rpt::Cancelled&) {
          outcome->cancelled = true;
        } catch (const std::exception& e) {
          outcome->error = e.what();
        }
      },
      [outcome] {
        SetPanelAttribute(resPanelHandle, ATTR_DIMMED, 0);
        SetStatus("Standby", app::StatusGreen());
        if (!outcome->error.empty()) {
          MessagePopup(kTitle,
                       (outcome->error + "\nThe earlier result files are unchanged.").c_str());
        } else if (outcome->cancelled) {
          MessagePopup(kTitle,
                       "The analysis was cancelled; the earlier result files are unchanged.");
        } else if (outcome->summary.skipped_time_steps > 0) {
          const long n = outcome->summary.skipped_time_steps;
          MessagePopup(kTitle, (std::to_string(n) + (n == 1 ? " record has" : " records have") +
                                " a time step of 0 s or less and formed no segment sample.")
                                   .c_str());
        }
      });
  return 0;
}

RPT_CALLBACK(Open_File_Result) {
  if (event == EVENT_COMMIT)
    app::ChooseAndShow("Open result file",
                       rpt::workspace::PopupFolder(rpt::workspace::Folder::kResults));
  return 0;
}
