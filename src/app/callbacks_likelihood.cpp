// Calibration panel: the likelihood method's offline reconstruction and the
// "Fit curves" command.
//
// The likelihood reads absolute counts, so it starts from a count file (as
// `rpt acquire` and the acquisition panel write them, chosen in the counts
// folder) rather than from "RealRelativeCounts.txt", and it writes the
// coordinate file and its "_Uncertainty.txt" companion exactly as
// `rpt reconstruct --method likelihood` does: both run
// app::RunLikelihoodReconstruction. The activity is the panel's "Tracer
// activity", the one the calibration was simulated with: above 0 the counts
// are taken as absolute (known activity), 0 leaves the activity free (only
// the relative counts matter). Counting times come from the records' time
// stamps.
//
// "Fit curves" replaces Ea0, Ea1, Ea2 of the detector table (columns 2 to 4)
// by the curves fitted to the calibration in the working directory; the
// panel's own coefficients stay until the operator asks for it. A missing or
// malformed calibration file is told in a message naming it, and the table
// stays as it was.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "acquisition/calibration_cells.h"
#include "app/calibration_tables.h"
#include "app/callbacks.h"
#include "app/file_popup.h"
#include "app/likelihood_reconstruction.h"
#include "app/reconstruction_run.h"
#include "app/run_state.h"
#include "app/status_text.h"
#include "app/workspace.h"
#include "display/graph3d.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"
#include "reconstruction/carpt.h"
#include "reconstruction/carpt_fit.h"
#include "util/error.h"
#include "util/workspace.h"

namespace {

namespace rc = rpt::reconstruction;

constexpr int kTimeCritical = 15;

std::string Plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void SetRptStatus(const char* text, int color) {
  app::ShowStatus(mcPanelHandle, MCPANEL_RPT_STATUS, text, color);
}

}  // namespace

namespace app {

double PanelActivityMicrocurie() {
  double activity = 0;
  GetCtrlVal(mcPanelHandle, MCPANEL_SOURCE_ACTIVITY, &activity);
  return std::isfinite(activity) && activity > 0 ? activity : 0.0;
}

void ReconstructLikelihoodOffline() {
  constexpr const char* kTitle = "Reconstruction";
  int whole_trajectory = 0;
  GetCtrlVal(mcPanelHandle, MCPANEL_FIT_TRAJECTORY, &whole_trajectory);
  if (whole_trajectory != 0) {
    ReconstructTrajectoryOffline();  // app/callbacks_trajectory.cpp, in the background
    return;
  }
  if (!SelectIntoFileBrowser(rpt::workspace::PopupFolder(rpt::workspace::Folder::kCounts))) {
    MessagePopup(kTitle, "No count file was chosen; no coordinate file was written.");
    return;
  }
  SetCtrlAttribute(mcPanelHandle, MCPANEL_RPT_STATUS, ATTR_TEXT_COLOR, StatusRed());
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 1);
  CmtSetCurrentThreadPriority(kTimeCritical);
  ProcessSystemEvents();
  SetCtrlVal(mcPanelHandle, MCPANEL_RPT_STATUS, "In Progress Likelihood");

  LikelihoodRequest request;
  request.setup = CalibrationTables();
  request.count_path = FileBrowser;
  request.activity_uci = PanelActivityMicrocurie();
  request.on_position = [](double x, double y, double z) {
    display::PlotPositionMetres(mcGraph, x, y, z);
  };
  std::string message;
  const double started = SummaryClock();
  try {
    const auto lock = LockWorkspace();
    const LikelihoodOutcome r = RunLikelihoodReconstruction(request);
    const rc::ReconstructionOutcome& run = r.result;
    // Short enough for the panel's width: the companion is named by its suffix.
    ShowSummary(
        mcPanelHandle, MCPANEL_SUMMARY,
        std::string("Likelihood (") + (request.activity_uci > 0 ? "known activity" : "free scale") +
            "): \"" + r.coordinate_path +
            "\" and its \"_Uncertainty.txt\": " + Plural(run.records, "position", "positions") +
            " written, " + std::to_string(run.kept_previous + run.flagged) + " flagged" +
            TakenSince(started) + FitsForSummary(run));
    if (run.kept_previous > 0) {
      message = Plural(run.kept_previous, "record", "records") + " of " +
                std::to_string(run.records) +
                " had no usable likelihood and kept the previous position (flagged in \"" +
                run.companions.at(0) + "\").";
    }
  } catch (const std::exception& e) {
    message = std::string(e.what()) + "\nNo coordinate file was written.";
  }
  CW3DGraphLib__DCWGraph3DClearData(mcGraph, nullptr);
  SetRptStatus("Standby", StatusGreen());
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 0);
  if (!message.empty()) MessagePopup(kTitle, message.c_str());
}

}  // namespace app

RPT_CALLBACK(Fit_Curves) {
  if (event != EVENT_COMMIT) return 0;
  constexpr const char* kTitle = "Fit curves";
  // The fit takes 7 to 20 s: it runs off the interface thread with a
  // progress box showing the fit's percent; the panel is dimmed meanwhile,
  // and the table is written in `done` only, all twelve rows or none. Cancel
  // (noticed between the fit's steps) leaves the table as it was.
  struct Job {
    rpt::CalibrationSetup setup;
    double n = 1.0;
    std::array<rc::CarptCurve, 12> curves{};
    rc::CarptFitQuality quality;
    double residual_cm = 0;
    std::string error;
    bool cancelled = false;
    double started = 0;
  };
  auto job = std::make_shared<Job>();
  job->started = app::SummaryClock();
  try {
    job->setup = app::CalibrationTables();
    // The curves are fitted for the weight exponent CARPT will run with.
    GetCtrlVal(mcPanelHandle, MCPANEL_WEIGHT_EXPONENT, &job->n);
    rc::ValidateCarptWeights(job->n, 1.0);
  } catch (const std::exception& e) {
    MessagePopup(kTitle, (std::string(e.what()) +
                          "\nThe detector table is unchanged (Ea0, Ea1, Ea2 as they were).")
                             .c_str());
    return 0;
  }
  SetRptStatus("In Progress Fit curves", app::StatusRed());
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 1);
  platform::RunLongTask(
      kTitle,
      [job](platform::TaskProgress& progress) {
        try {
          progress.Report(0.0, "Reading the calibration in the working directory");
          const auto det = rc::DetectorPositions(job->setup);
          const auto model = app::CalibrationResponseModel(job->setup);
          if (progress.Cancelled()) throw rpt::Cancelled();
          char text[96];
          std::snprintf(text, sizeof text, "Fitting the curves of 12 detectors for n = %g", job->n);
          progress.Report(0.1, text);
          // The fit's own progress in percent; Cancel stops it between steps.
          std::atomic<bool> cancel{false};
          rc::CarptFitControl control;
          control.cancel = &cancel;
          control.progress = [&](double fraction) {
            if (progress.Cancelled()) {
              cancel.store(true);  // the fit stops at its next step
              return;
            }
            std::snprintf(text, sizeof text, "Fitting the curves of 12 detectors for n = %g, %d%%",
                          job->n, static_cast<int>(fraction * 100));
            progress.Report(0.1 + 0.9 * fraction, text);
          };
          job->curves = rc::FitCarptCurves(*model, det, job->n, &job->quality, control);
          if (progress.Cancelled()) throw rpt::Cancelled();
          // Every curve is known before the first cell changes.
          double sum_sq = 0;
          for (int d = 0; d < 12; ++d) {
            const rc::CarptCurve& c = job->curves[d];
            if (!std::isfinite(c.ea0) || !std::isfinite(c.ea1) || !std::isfinite(c.ea2))
              throw rpt::Error("the calibration gives no curve for detector " +
                               std::to_string(d + 1));
            sum_sq += c.rms_cm * c.rms_cm;
          }
          job->residual_cm = std::sqrt(sum_sq / 12);
          progress.Report(1.0, "Curves fitted");
        } catch (const rpt::Cancelled&) {
          job->cancelled = true;
        } catch (const std::exception& e) {
          job->error = e.what();
        }
      },
      [job] {
        SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 0);
        SetRptStatus("Standby", app::StatusGreen());
        if (job->cancelled) {
          app::ShowSummary(mcPanelHandle, MCPANEL_SUMMARY,
                           "Fit curves cancelled: the detector table is unchanged" +
                               app::TakenSince(job->started));
          return;
        }
        if (!job->error.empty()) {
          MessagePopup(kTitle, (job->error +
                                "\nThe detector table is unchanged (Ea0, Ea1, Ea2 as they were).")
                                   .c_str());
          return;
        }
        for (int row = 1; row <= 12; ++row) {
          const rc::CarptCurve& c = job->curves[row - 1];
          acquisition::WriteCalibrationCell(acquisition::kDetectorEa0, row, c.ea0);
          acquisition::WriteCalibrationCell(acquisition::kDetectorEa1, row, c.ea1);
          acquisition::WriteCalibrationCell(acquisition::kDetectorEa2, row, c.ea2);
        }
        char residual[160];
        std::snprintf(residual, sizeof residual,
                      "CARPT error %.1f mm mean over the grid (n = %g), distance residual %.2f cm "
                      "rms",
                      job->quality.mean_error_mm, job->n, job->residual_cm);
        app::ShowSummary(mcPanelHandle, MCPANEL_SUMMARY,
                         std::string("Fit curves: Ea0, Ea1, Ea2 of 12 detectors, ") + residual +
                             app::TakenSince(job->started) + "; fit " +
                             rc::Describe(job->quality.status));
      });
  return 0;
}
