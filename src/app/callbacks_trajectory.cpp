// Calibration panel: the likelihood with "Fit whole trajectory" on, one
// smooth path fitted to every sample of a count file (the trajectory fit).
// It writes what `rpt reconstruct --method likelihood --trajectory` writes,
// through the same app::RunLikelihoodReconstruction: the coordinate file,
// its "_Uncertainty.txt" and (unless the fit fell back to the per-sample
// positions) "_Velocity.txt" companions, and the provenance sidecar.
//
// The fit takes seconds to tens of seconds, so it runs off the interface
// thread with a progress box (the share done) while the panel is dimmed.
// Cancel stops it at its next step; a cancelled run writes nothing.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "app/calibration_tables.h"
#include "app/callbacks.h"
#include "app/file_popup.h"
#include "app/likelihood_reconstruction.h"
#include "app/reconstruction_run.h"
#include "app/run_state.h"
#include "app/status_text.h"
#include "app/workspace.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"
#include "reconstruction/likelihood_run.h"
#include "reconstruction/velocity_file.h"
#include "util/error.h"
#include "util/workspace.h"

namespace {

namespace rc = rpt::reconstruction;
namespace fs = std::filesystem;

constexpr const char* kTitle = "Trajectory fit";

struct TrajectoryJob {
  std::shared_ptr<rpt::WorkspaceLock> lock;  // held from start to end of the run
  app::LikelihoodRequest request;
  double started = 0;
  app::LikelihoodOutcome outcome;
  bool velocities = false;
  std::string error;
  bool cancelled = false;
};

std::string Plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void EndTrajectory(const std::shared_ptr<TrajectoryJob>& job) {
  job->lock.reset();
  app::ShowStatus(mcPanelHandle, MCPANEL_RPT_STATUS, "Standby", app::StatusGreen());
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 0);
  if (job->cancelled) {
    app::ShowSummary(
        mcPanelHandle, MCPANEL_SUMMARY,
        "Trajectory fit cancelled: no coordinate file written" + app::TakenSince(job->started));
    return;
  }
  if (!job->error.empty()) {
    MessagePopup(kTitle, (job->error + "\nNo coordinate file was written.").c_str());
    return;
  }
  const rc::ReconstructionOutcome& run = job->outcome.result;
  app::ShowSummary(mcPanelHandle, MCPANEL_SUMMARY,
                   std::string("Trajectory fit (") +
                       (job->request.activity_uci > 0 ? "known activity" : "free scale") + "): \"" +
                       job->outcome.coordinate_path + "\" and its \"_Uncertainty.txt\"" +
                       (job->velocities ? ", \"_Velocity.txt\"" : "") + ": " +
                       Plural(run.records, "position", "positions") + " written, " +
                       std::to_string(run.kept_previous + run.flagged) + " flagged" +
                       app::TakenSince(job->started) + app::FitsForSummary(run) +
                       (run.details.empty() ? "" : "; " + run.details));
  if (run.kept_previous > 0) {
    MessagePopup(kTitle, (Plural(run.kept_previous, "record", "records") + " of " +
                          std::to_string(run.records) +
                          " had no usable likelihood and kept the previous position (flagged in "
                          "\"" +
                          run.companions.at(0) + "\").")
                             .c_str());
  }
}

}  // namespace

namespace app {

void ReconstructTrajectoryOffline() {
  if (!SelectIntoFileBrowser(rpt::workspace::PopupFolder(rpt::workspace::Folder::kCounts))) {
    MessagePopup(kTitle, "No count file was chosen; no coordinate file was written.");
    return;
  }
  auto job = std::make_shared<TrajectoryJob>();
  job->started = SummaryClock();
  job->request.count_path = FileBrowser;
  job->request.activity_uci = PanelActivityMicrocurie();
  job->request.trajectory = true;
  try {
    job->request.setup = CalibrationTables();
    job->lock = LockWorkspace();
  } catch (const std::exception& e) {
    MessagePopup(kTitle, (std::string(e.what()) + "\nNo coordinate file was written.").c_str());
    return;
  }
  ShowStatus(mcPanelHandle, MCPANEL_RPT_STATUS, "In Progress Trajectory fit", StatusRed());
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 1);
  platform::RunLongTask(
      kTitle,
      [job](platform::TaskProgress& progress) {
        try {
          progress.Report(-1, "Building the response model from the calibration");
          CalibrationResponseModel(job->request.setup);  // kept for the run below
          if (progress.Cancelled()) throw rpt::Cancelled();
          std::atomic<bool> cancel{false};
          LikelihoodRequest request = job->request;
          request.cancel = &cancel;
          request.progress = [&](double fraction) {
            if (progress.Cancelled()) cancel.store(true);
            progress.Report(fraction, "Fitting one smooth path through every sample, " +
                                          std::to_string(static_cast<int>(fraction * 100)) + "%");
          };
          job->outcome = RunLikelihoodReconstruction(request);
          job->velocities = fs::exists(rc::VelocityFileName(job->outcome.coordinate_path));
        } catch (const rpt::Cancelled&) {
          job->cancelled = true;
        } catch (const std::exception& e) {
          job->error = e.what();
        }
      },
      [job] { EndTrajectory(job); });
}

}  // namespace app
