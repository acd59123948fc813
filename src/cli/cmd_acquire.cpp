// `rpt acquire`: a fast run against the simulated detector network, through
// the station's own routines and callbacks, with no display.
//
// The station is started headless from the panel description beside the
// executable; the twelve detector switches, the count-file switch and the
// type switch are operated as an operator would, then the fast-run button.
//
// Time: the run uses a simulated clock that starts at the current local time
// and moves only between samples, by the sampling time (taken as the fast
// run's pause between samples, in whole milliseconds). So a run of any length
// finishes at once, yet its counts and time stamps are those of samples S
// seconds apart. N samples write N - 1 records (the first sample of a
// session is never written).
//
// A rig: --rig makes the simulated detectors count as a setup file says
// (positions, dead time, attenuation, gain), which may differ from the setup
// a calibration is run with; --path moves the tracer along a file of rows
// t_s,x_m,y_m,z_m (seconds from the start of the run), --path-hold holds it
// at each row until the next, and --marks writes the tracking-test file an
// operator would have written by pressing at each new position.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "acquisition/acquisition_state.h"
#include "acquisition/batch_run.h"
#include "acquisition/count_file.h"
#include "acquisition/tracking_test.h"
#include "app/run_state.h"
#include "app/station.h"
#include "cli/commands.h"
#include "cli/headless_station.h"
#include "cli/run_summary.h"
#include "detectors/tracer_path.h"
#include "detectors/tracer_truth.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/userint.h"
#include "reconstruction/likelihood_run.h"
#include "util/default_setup.h"
#include "util/error.h"
#include "util/setup_file.h"
#include "util/workspace.h"

namespace rpt::cli {

namespace {

struct AcquireOptions {
  int samples = 100;
  double sampling_time = 1.0;
  unsigned long long seed = 1;
  std::string truth;  // where to write the tracer's true positions, if anywhere
  std::string rig;    // setup file the simulated detectors count with
  std::string path;   // the tracer's path, t_s,x_m,y_m,z_m
  bool path_hold = false;
  std::string marks;  // tracking-test file to write, a mark at each path row
};

// The local time of clock second t (the clock counts seconds of the epoch).
platform::LocalTime LocalTimeOf(double t) {
  const long long ms = std::llround(t * 1000.0);
  const std::time_t s = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&s, &tm);
  platform::LocalTime out;
  out.calendar = s;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.millisecond = static_cast<int>(ms % 1000);
  return out;
}

// Record j (from 0) of the run counted from start + j S to start + (j + 1) S
// (the session starts at `start`, its first sample is not written); each
// record's stamp is checked against that end before the truth is written.
void WriteAcquisitionTruth(const std::string& count_path, const std::string& truth_path,
                           double start_seconds, long pause_ms,
                           const std::function<detectors::Vec3(double)>& path) {
  const auto records = rpt::reconstruction::ReadCountRecords(count_path);
  std::vector<detectors::TruthRecord> truth;
  truth.reserve(records.size());
  for (size_t j = 0; j < records.size(); ++j) {
    const double t0 = start_seconds + static_cast<double>(j) * pause_ms / 1000.0;
    const double t1 = start_seconds + static_cast<double>(j + 1) * pause_ms / 1000.0;
    detectors::TruthRecord r = detectors::TruthOf(t0, t1, path);
    const long long end_ms = std::llround(t1 * 1000.0);
    const std::time_t end_s = static_cast<std::time_t>(end_ms / 1000);
    std::tm tm{};
    localtime_r(&end_s, &tm);
    r.hour = tm.tm_hour;
    r.minute = tm.tm_min;
    r.second = tm.tm_sec;
    r.millisecond = static_cast<int>(end_ms % 1000);
    const auto& c = records[j];
    if (c.hour != r.hour || c.minute != r.minute || c.second != r.second ||
        c.millisecond != r.millisecond)
      throw rpt::Error("acquire: " + count_path + ": record " + std::to_string(j + 1) +
                       " is not stamped at the end of its sample; no truth written");
    truth.push_back(r);
  }
  detectors::WriteTruthFile(truth_path, truth);
}

void RunAcquire(const AcquireOptions& o) {
  try {
    acquisition::ValidateFastRunParams(o.samples, o.sampling_time);
  } catch (const rpt::Error& e) {
    throw rpt::Error(std::string("acquire: ") + e.what());
  }
  long pause_ms = std::lround(o.sampling_time * 1000.0);

  if (o.path.empty() && (o.path_hold || !o.marks.empty()))
    throw rpt::Error("acquire: --path-hold and --marks need --path");
  // Both files are read before anything runs, so a bad one costs nothing.
  const rpt::CalibrationSetup rig =
      o.rig.empty() ? rpt::DefaultCalibrationSetup() : rpt::ReadSetupFile(o.rig);
  std::shared_ptr<const detectors::TracerPath> tracer_path;
  if (!o.path.empty())
    tracer_path = std::make_shared<detectors::TracerPath>(detectors::TracerPath::Read(o.path));

  // The count file's folder is checked before any sample is taken, so a run
  // outside a workspace fails at once rather than after the whole run.
  const char* counts = rpt::workspace::FolderName(rpt::workspace::Folder::kCounts);
  if (!std::filesystem::is_directory(counts))
    throw rpt::Error(
        std::string("acquire: the count file cannot be created: there is no folder \"") + counts +
        "\" here (create the data folders with `rpt init`)");
  const RunSummary summary("acquire");

  auto clock = std::make_shared<platform::ManualClock>(platform::SystemClock().Now(nullptr));
  // The count file is named after the start's second. The simulated clock
  // only moves with the samples, so where a run started in the same second
  // (another `rpt acquire` beside this one) already holds that name, the
  // start moves on to a free second rather than sampling into no file.
  for (int tries = 0; tries < 3600; ++tries) {
    if (!std::filesystem::exists(acquisition::CountFilePathAt(clock->Now(nullptr)))) break;
    clock->Advance(1.0);
  }
  const double start_seconds = clock->Seconds();
  std::function<detectors::Vec3(double)> path = detectors::TracerPosition;
  if (tracer_path != nullptr) {
    const bool hold = o.path_hold;
    path = [tracer_path, start_seconds, hold](double t) {
      return tracer_path->At(t - start_seconds, hold);
    };
  }
  platform::SetClock(clock);
  acquisition::SetPauseFunction([clock](int ms) { clock->Advance(ms / 1000.0); });
  // The default rig along the default path is the station's own response.
  std::shared_ptr<detectors::RateModel> rates;
  if (!o.rig.empty() || tracer_path != nullptr) rates = app::SimulatedResponse(rig, path);
  platform::HeadlessBackend& backend = StartHeadlessStation("acquire", o.seed, rates);

  // Progress on stderr as `rpt simulate` gives it: every 5 % of the run,
  // with the rate in samples per second of real time.
  const auto started = std::chrono::steady_clock::now();
  int last_percent = -5;
  backend.on_progress = [&](double fraction, const std::string&) {
    const int percent = static_cast<int>(fraction * 100);
    if (percent < last_percent + 5 && percent < 100) return;
    last_percent = percent;
    const long done = std::lround(fraction * o.samples);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "samples %ld of %d, %d%%, %.0f samples/s\n", done, o.samples, percent,
                 seconds > 0 ? done / seconds : 0.0);
  };
  std::string count_path;
  try {
    count_path = acquisition::BatchFastRun(o.samples, static_cast<int>(pause_ms));
  } catch (const rpt::Error& e) {
    backend.on_progress = nullptr;
    // What the station told the operator says more than the bare failure.
    std::string text = "acquire: " + (backend.messages.empty() ? std::string(e.what())
                                                               : backend.messages.front().text);
    if (!std::filesystem::is_directory(rpt::workspace::FolderName(rpt::workspace::Folder::kCounts)))
      text += " (create the data folders with `rpt init`)";
    throw rpt::Error(text);
  }
  backend.on_progress = nullptr;
  if (!o.truth.empty()) WriteAcquisitionTruth(count_path, o.truth, start_seconds, pause_ms, path);
  if (!o.marks.empty()) {
    // A press at each row's time, as an operator presses on moving the tracer.
    std::vector<platform::LocalTime> marks;
    for (const detectors::PathRow& row : tracer_path->rows())
      marks.push_back(LocalTimeOf(start_seconds + std::max(0.0, row.t)));
    acquisition::WriteTrackingTestFile(o.marks, marks);
  }
  std::printf("%s\n", std::filesystem::absolute(count_path).lexically_normal().string().c_str());
  summary.Print(std::to_string(o.samples > 0 ? o.samples - 1 : 0) + " records written");
}

}  // namespace

void AddAcquireCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "acquire",
      "Fast run against the simulated detectors; writes a count file into \"RPT1 Counts\" of the "
      "working directory and prints its path");
  auto o = std::make_shared<AcquireOptions>();
  cmd->add_option("--samples", o->samples, "number of samples (N samples write N - 1 records)")
      ->check(WholeNumberFrom(1, 100000000))
      ->capture_default_str();
  cmd->add_option("--sampling-time", o->sampling_time,
                  "seconds of simulated time per sample, whole milliseconds")
      ->capture_default_str();
  cmd->add_option("--seed", o->seed, "seed of the simulated detectors' counting noise")
      ->check(WholeNumberFrom(0, 18446744073709551615ull))
      ->capture_default_str();
  cmd->add_option("--truth", o->truth,
                  "also write the simulated tracer's true position for each record (middle of "
                  "the sample and average over it) to this file");
  cmd->add_option("--rig", o->rig,
                  "setup CSV the simulated detectors count with (positions, dead time, "
                  "attenuation and an optional gain column); the default setup otherwise");
  cmd->add_option("--path", o->path,
                  "move the simulated tracer along this CSV of t_s,x_m,y_m,z_m rows (seconds "
                  "from the start of the run), linearly between rows");
  cmd->add_flag("--path-hold", o->path_hold,
                "hold the tracer at each row of --path until the next row's time");
  cmd->add_option("--marks", o->marks,
                  "also write this tracking-test file, a mark at each row of --path");
  cmd->callback([o] { RunAcquire(*o); });
}

}  // namespace rpt::cli
