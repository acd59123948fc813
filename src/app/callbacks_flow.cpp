// Results panel: "Flow fields...", the statistics of `rpt flow` on a
// coordinate file the operator chooses, off the user-interface thread.
//
// The files go to "RPT3 Results/<coordinate file name>_flow": the results
// folder is where the station keeps what it derives from a trajectory and
// where the viewer opens, and a coordinate folder keeps holding coordinate
// files and their companions only. A later run on the same file replaces the
// folder's files and its provenance sidecar all together (the writer commits
// them as a set). The flow engine takes no cancel request while it computes,
// so Cancel is honoured between reading, computing and writing; a cancelled
// run writes nothing.

#include <filesystem>
#include <memory>
#include <string>

#include "app/callbacks.h"
#include "app/file_popup.h"
#include "app/run_state.h"
#include "app/status_text.h"
#include "app/workspace.h"
#include "export/vtk_xml.h"
#include "flow/flow_fields.h"
#include "flow/flow_input.h"
#include "flow/flow_run.h"
#include "panels/panel_ids.h"
#include "platform/paths.h"
#include "platform/userint.h"
#include "util/error.h"
#include "util/workspace.h"

namespace {

constexpr const char* kTitle = "Flow fields";

void SetStatus(const char* text, int color) {
  app::ShowStatus(resPanelHandle, RESPANEL_STATUS, text, color);
}

struct Outcome {
  std::shared_ptr<rpt::WorkspaceLock> lock;  // held until the run has ended
  long records = 0, samples = 0, cells = 0;
  std::string source;
  std::string error;
  bool cancelled = false;
};

}  // namespace

namespace app {

// The folder a coordinate file's flow statistics go to (see above).
std::string FlowFolderFor(const std::string& coordinate_file, const std::string& results_folder) {
  namespace fs = std::filesystem;
  return (fs::path(results_folder) / (fs::path(coordinate_file).stem().string() + "_flow"))
      .string();
}

}  // namespace app

RPT_CALLBACK(Flow_Fields) {
  if (event != EVENT_COMMIT) return 0;
  if (FileSelectPopup(rpt::workspace::PopupFolder(rpt::workspace::Folder::kCoordinates).c_str(),
                      "*.txt", "*.txt", "Select coordinate file", 2, 0, 0, 0, 0,
                      &FileBrowser) == VAL_NO_FILE_SELECTED) {
    return 0;
  }
  const std::string input = platform::MapPath(FileBrowser);
  const std::string output = app::FlowFolderFor(
      input, platform::MapPath(rpt::workspace::DriveFolder(rpt::workspace::Folder::kResults)));
  std::shared_ptr<rpt::WorkspaceLock> lock;
  try {
    lock = app::LockWorkspace();
  } catch (const std::exception& e) {
    MessagePopup(kTitle, e.what());
    return 0;
  }
  SetStatus("In Progress", app::StatusRed());
  auto outcome = std::make_shared<Outcome>();
  outcome->lock = std::move(lock);
  const double started = app::SummaryClock();
  SetPanelAttribute(resPanelHandle, ATTR_DIMMED, 1);
  platform::RunLongTask(
      "Flow fields",
      [input, output, outcome](platform::TaskProgress& progress) {
        namespace fs = std::filesystem;
        try {
          const rpt::flow::FlowRun run =
              rpt::flow::RunFlow(input, {}, [&progress](double fraction, const char* what) {
                if (progress.Cancelled()) throw rpt::Cancelled();
                progress.Report(fraction, what);
              });
          if (progress.Cancelled()) throw rpt::Cancelled();
          progress.Report(0.9, "Writing the files");
          std::error_code ec;
          fs::create_directories(output, ec);
          if (!fs::is_directory(output, ec))
            rpt::ThrowFileError(output, "cannot be created as a folder");
          const rpt::flow::FlowResult& result = run.result;
          rpt::vtkxml::WriteFlowFolder(result, output, run.provenance_json);
          outcome->records = result.records;
          outcome->samples = result.samples;
          outcome->cells = result.rz.CellsWithStats();
          outcome->source = run.source;
        } catch (const rpt::Cancelled&) {
          outcome->cancelled = true;
        } catch (const std::exception& e) {
          outcome->error = e.what();
        }
      },
      [outcome, output, started] {
        outcome->lock.reset();
        SetPanelAttribute(resPanelHandle, ATTR_DIMMED, 0);
        SetStatus("Standby", app::StatusGreen());
        if (!outcome->error.empty()) {
          MessagePopup(kTitle, (outcome->error + "\nNo flow files were written.").c_str());
          return;
        }
        if (outcome->cancelled) {
          MessagePopup(kTitle, "The flow statistics were cancelled; no files were written.");
          return;
        }
        const std::string text = std::to_string(outcome->records) + " records, " +
                                 std::to_string(outcome->samples) + " with a velocity, " +
                                 std::to_string(outcome->cells) + " r-z cells with statistics; " +
                                 outcome->source + "; files in \"" + output + "\"";
        app::ShowSummary(resPanelHandle, RESPANEL_SUMMARY, text + app::TakenSince(started));
        // Headless there is no viewer; the summary names the folder.
        ShowResultsViewer(output.c_str());
      });
  return 0;
}
