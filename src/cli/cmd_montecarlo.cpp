// `rpt grid`, `rpt simulate`, `rpt join`: the calibration panel's commands in
// batch. Files go where the panel puts them: the grid and the simulated-count
// files in the working directory, the joined file in the simulated-counts
// folder under the working directory (made by `rpt init`).

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "montecarlo/grid.h"
#include "montecarlo/simulation.h"
#include "platform/paths.h"
#include "util/error.h"
#include "util/workspace.h"

namespace rpt::cli {

namespace {

namespace mc = rpt::montecarlo;

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) { interrupted.store(true); }

struct SimulateOptions {
  std::string setup;
  double count_time = 0;
  double activity = 0;
  int threads = 0;
  bool literal = false;
  std::string model = "documented";
};

void Simulate(const SimulateOptions& o) {
  mc::SimulationParams params;
  params.setup = mc::ReadSetupFile(o.setup);
  params.count_time_s = o.count_time;
  params.activity_uci = o.activity;
  params.model = mc::PhotonModelFromName(o.model).value_or(mc::PhotonModel::kDocumented);
  mc::RunControl control;
  control.threads = o.threads;
  control.literal = o.literal;
  control.cancel = &interrupted;
  int lastDetector = 0, lastPercent = -1;
  control.progress = [&](int detector, double fraction) {
    const int percent = static_cast<int>(fraction * 100);
    if (detector == lastDetector && percent < lastPercent + 5 && percent < 100) return;
    lastDetector = detector;
    lastPercent = percent;
    std::fprintf(stderr, "detector %d of 12, %d%%\n", detector, percent);
  };
  // Ctrl-C cancels the run and leaves every earlier file as it was.
  auto previous = std::signal(SIGINT, OnInterrupt);
  try {
    mc::RunSimulation(
        params, mc::DefaultSimulationFiles(platform::MapPath(rpt::workspace::JoinedFilePath())),
        mc::ProcessLibraryRand(), control);
  } catch (...) {
    std::signal(SIGINT, previous);
    throw;
  }
  std::signal(SIGINT, previous);
  std::printf(
      "%d positions x 12 detectors simulated with the %s photon model: "
      "MCSimSen01.txt .. MCSimSen12.txt, RPT4 MonteCarloSimCounts/MonteCarloSim.txt\n",
      mc::kGridPointCount, mc::PhotonModelName(params.model));
}

}  // namespace

void AddMonteCarloCommands(CLI::App& app) {
  auto* grid = app.add_subcommand("grid", "Write the calibration grid \"GCoordinate.txt\"");
  grid->callback([] {
    mc::WriteGridFile(mc::kGridFileName);
    std::printf("%s\n", mc::kGridFileName);
  });

  auto o = std::make_shared<SimulateOptions>();
  auto* sim = app.add_subcommand(
      "simulate", "Simulate the twelve detectors over the grid and join their counts");
  sim->add_option("--setup", o->setup,
                  "setup CSV: detector,x_cm,y_cm,z_cm,dead_time_s,mu_per_m,ea0,ea1,ea2")
      ->required();
  sim->add_option("--count-time", o->count_time, "counting time, seconds")->required();
  sim->add_option("--activity", o->activity, "tracer activity, microcurie")->required();
  sim->add_option("--threads", o->threads, "worker threads (default: one per core)")
      ->check(CLI::NonNegativeNumber);
  sim->add_flag("--literal", o->literal, "use the sequential reference algorithm (slow)");
  sim->add_option("--model", o->model,
                  "photon model: documented (the default, the files as always) or exact "
                  "(true path lengths through crystal, contents and wall)")
      ->check(CLI::IsMember({"documented", "exact"}))
      ->capture_default_str();
  sim->callback([o] { Simulate(*o); });

  auto* join =
      app.add_subcommand("join",
                         "Join \"GCoordinate.txt\" and \"MCSimSen01.txt\"..\"MCSimSen12.txt\" into "
                         "\"RPT4 MonteCarloSimCounts/MonteCarloSim.txt\"");
  join->callback([] {
    mc::JoinFiles(mc::DefaultSimulationFiles(platform::MapPath(rpt::workspace::JoinedFilePath())));
  });
}

}  // namespace rpt::cli
