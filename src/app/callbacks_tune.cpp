// Calibration panel: "Tune from known positions...", the detector model
// tuned to the rig from counts taken with the tracer held at known positions,
// as `rpt tune` does it (montecarlo/rig_tuning.h).
//
// The operator picks the count file, the positions file (windows, or rows
// x_m,y_m,z_m and then the run's tracking-test file) and the tuned setup to
// write; the nominal setup is the panel's two tables (gains kept beside
// them) and the activity the panel's "Tracer activity", taken as known. The
// photon model is the panel's switch: the model the calibration will be
// simulated with is the one tuned. Everything else is the batch tool's
// default (gains and positions fitted, 20,020 histories, a 3 mm tolerance).
//
// The fit runs off the interface thread with a progress box; Cancel stops it
// within a fraction of a second and writes nothing. A finished run writes
// the tuned setup, says in "Last command" how the deviance per degree of
// freedom changed and which gain is furthest from 1, shows the report and
// the parity picture, and offers (a button of that window, so the picture
// stays in view while the operator decides) to load the tuned setup into the
// tables, which then hold exactly what the file holds (as "Load setup..."
// leaves them).

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/calibration_tables.h"
#include "app/callbacks.h"
#include "app/file_popup.h"
#include "app/run_state.h"
#include "app/status_text.h"
#include "app/tuning_run.h"
#include "app/tuning_view.h"
#include "montecarlo/rig_tuning.h"
#include "panels/panel_ids.h"
#include "platform/paths.h"
#include "platform/userint.h"
#include "util/error.h"
#include "util/param_check.h"
#include "util/setup_file.h"
#include "util/workspace.h"

namespace {

namespace mc = rpt::montecarlo;
namespace fs = std::filesystem;

constexpr const char* kTitle = "Tune from known positions";

app::TuningViewer& Viewer() {
  static app::TuningViewer viewer;
  return viewer;
}

// Sets `flag` as soon as the task is cancelled, so that the fit's own
// parallel loops stop within their current item rather than at the end of
// a step (a step takes seconds).
class CancelWatch {
 public:
  CancelWatch(const platform::TaskProgress& progress, std::atomic<bool>& flag)
      : thread_([this, &progress, &flag] {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!stop_) {
            if (progress.Cancelled()) {
              flag.store(true);
              return;
            }
            wake_.wait_for(lock, std::chrono::milliseconds(100));
          }
        }) {}
  ~CancelWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

struct TuneJob {
  std::string counts, positions, marks, output;
  mc::TuningParams params;
  double started = 0;
  // Results, written by the work, read in done.
  app::TuneInputs inputs;
  mc::TuningResult result;
  std::string report, error;
  bool cancelled = false;
};

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// "deviance per degree of freedom 14.2 -> 1.03, worst gain 0.874 (detector 5)"
std::string Outcome(const mc::TuningResult& r) {
  const double dof = std::max(1, r.degrees_of_freedom);
  int worst = 0;
  for (int d = 1; d < 12; ++d) {
    if (std::fabs(r.tuned[d].gain - 1) > std::fabs(r.tuned[worst].gain - 1)) worst = d;
  }
  char text[160];
  std::snprintf(text, sizeof text,
                "deviance per degree of freedom %.3g -> %.3g, worst gain %.4g (detector %d)",
                r.deviance_before / dof, r.deviance_after / dof, r.tuned[worst].gain, worst + 1);
  return text;
}

// The chosen path, or empty when the operator chose nothing.
std::string Choose(const std::string& folder, const char* spec, const char* title, int button,
                   bool make_directory) {
  std::string path;
  if (FileSelectPopup(folder.c_str(), spec, spec, title, button, 0, 0, 1, make_directory ? 1 : 0,
                      &path) == VAL_NO_FILE_SELECTED)
    return {};
  return path;
}

// What the file holds, read back as "Load setup..." reads it.
bool LoadTuned(const std::string& path, const std::string& summary) {
  int busy = 0;
  GetPanelAttribute(mcPanelHandle, ATTR_DIMMED, &busy);
  if (busy != 0) {
    MessagePopup(kTitle,
                 "The calibration panel is running a command; load the tuned setup once it "
                 "has ended. The tables are unchanged.");
    return false;
  }
  try {
    app::LoadCalibrationTables(rpt::ReadSetupFile(path));
  } catch (const std::exception& e) {
    MessagePopup(kTitle, (std::string(e.what()) + "\nThe tables are unchanged.").c_str());
    return false;
  }
  app::ShowSummary(mcPanelHandle, MCPANEL_SUMMARY, summary + "; loaded into the tables");
  return true;
}

void EndTune(const std::shared_ptr<TuneJob>& job) {
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 0);
  if (job->cancelled) {
    app::ShowSummary(mcPanelHandle, MCPANEL_SUMMARY,
                     "Tune cancelled: no tuned setup written" + app::TakenSince(job->started));
    return;
  }
  if (!job->error.empty()) {
    MessagePopup(kTitle,
                 (job->error + "\nNo tuned setup was written; the tables are unchanged.").c_str());
    return;
  }
  const mc::TuningResult& r = job->result;
  const std::string summary = "Tune: \"" + job->output + "\" written from " +
                              std::to_string(job->inputs.records.size()) + " records at " +
                              std::to_string(job->inputs.positions.size()) + " known positions, " +
                              Outcome(r) + app::TakenSince(job->started);
  app::ShowSummary(mcPanelHandle, MCPANEL_SUMMARY, summary);
  const std::string output = job->output;
  app::TuningView view{output,      summary,
                       job->report, r.measured,
                       r.model,     [output, summary] { return LoadTuned(output, summary); }};
  if (Viewer()) {
    // The window offers the load beside the picture and the report.
    Viewer()(view);
    return;
  }
  MessagePopup(kTitle, job->report.c_str());
  if (ConfirmPopup(kTitle, ("Load the tuned setup \"" + output +
                            "\" into the detector tables (gains kept beside them)?")
                               .c_str()) != 0)
    LoadTuned(output, summary);
}

}  // namespace

namespace app {
void SetTuningViewer(TuningViewer viewer) { Viewer() = std::move(viewer); }
}  // namespace app

RPT_CALLBACK(Tune_From_Positions) {
  if (event != EVENT_COMMIT) return 0;
  auto job = std::make_shared<TuneJob>();
  mc::TuningParams& params = job->params;
  try {
    double activity = 0;
    GetCtrlVal(mcPanelHandle, MCPANEL_SOURCE_ACTIVITY, &activity);
    // The counts are compared with the model in absolute terms.
    rpt::RequireRange({"Tracer activity", "--activity", "uCi"}, activity, 0, 1e6, false);
    params.activity_uci = activity;
    params.nominal = app::CalibrationTables();
    int exact = 0;
    GetCtrlVal(mcPanelHandle, MCPANEL_PHOTON_MODEL, &exact);
    params.model = exact != 0 ? mc::PhotonModel::kExact : mc::PhotonModel::kDocumented;
  } catch (const std::exception& e) {
    MessagePopup(kTitle, (std::string(e.what()) + "\nNothing was tuned.").c_str());
    return 0;
  }
  const std::string calibration = rpt::workspace::PopupFolder(rpt::workspace::Folder::kCalibration);
  job->counts = Choose(rpt::workspace::PopupFolder(rpt::workspace::Folder::kCounts), "*.*",
                       "Count file of the known positions", 2, false);
  if (!job->counts.empty())
    job->positions = Choose(calibration, "*.csv", "Known positions", 2, false);
  if (!job->positions.empty() && app::PositionsNeedMarks(platform::MapPath(job->positions))) {
    job->marks = Choose(calibration, "*.*", "Tracking-test file of the run", 2, false);
    if (job->marks.empty()) job->positions.clear();
  }
  if (!job->positions.empty()) {
    const std::string output = Choose("", "*.csv", "Save tuned setup", 1, true);
    if (!output.empty()) job->output = app::WithCsvSuffix(output);  // as "Save setup..."
  }
  if (job->counts.empty() || job->positions.empty() || job->output.empty()) {
    MessagePopup(kTitle, "Not every file was chosen; nothing was tuned.");
    return 0;
  }
  for (std::string* path : {&job->counts, &job->positions, &job->marks, &job->output})
    if (!path->empty()) *path = platform::MapPath(*path);
  for (const std::string& input : {job->counts, job->positions, job->marks}) {
    if (!input.empty() && SameFile(input, job->output)) {
      MessagePopup(kTitle, ("\"" + job->output +
                            "\" is one of the inputs; choose another name for the tuned setup. "
                            "Nothing was tuned.")
                               .c_str());
      return 0;
    }
  }
  job->started = app::SummaryClock();
  SetPanelAttribute(mcPanelHandle, ATTR_DIMMED, 1);
  platform::RunLongTask(
      kTitle,
      [job](platform::TaskProgress& progress) {
        try {
          progress.Report(-1, "Reading the count file and the known positions");
          job->inputs = app::ReadTuneInputs(job->counts, job->positions, job->marks);
          if (progress.Cancelled()) throw rpt::Cancelled();
          const std::string matched = std::to_string(job->inputs.records.size()) + " of " +
                                      std::to_string(job->inputs.count_records) + " records at " +
                                      std::to_string(job->inputs.positions.size()) +
                                      " known positions";
          progress.Report(-1, matched + ": the model at the nominal setup");
          std::atomic<bool> cancel{false};
          mc::TuningParams params = job->params;
          params.cancel = &cancel;
          params.progress = [&](int step, double deviance) {
            char text[64];
            std::snprintf(text, sizeof text, ": step %d, deviance %.6g", step, deviance);
            progress.Report(-1, matched + text);
            if (progress.Cancelled()) cancel.store(true);
          };
          {
            const CancelWatch watch(progress, cancel);
            job->result = mc::TuneRig(job->inputs.positions, job->inputs.records, params);
          }
          if (progress.Cancelled()) throw rpt::Cancelled();
          job->report = mc::FormatTuningReport(job->result);
          rpt::WriteSetupFile(job->output, job->result.tuned);
        } catch (const rpt::Cancelled&) {
          job->cancelled = true;
        } catch (const std::exception& e) {
          job->error = e.what();
        }
      },
      [job] { EndTune(job); });
  return 0;
}
