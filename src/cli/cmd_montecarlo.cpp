// `rpt grid`, `rpt simulate`, `rpt join`: the calibration panel's commands in
// batch. Files go where the panel puts them: the grid and the simulated-count
// files in the working directory, the joined file in the simulated-counts
// folder under the working directory (made by `rpt init`).
//
// `rpt simulate` started by an MPI launcher (mpirun -np K) shares the run
// between the K processes (cluster/cluster_run.h): rank 0 reads the inputs,
// reports progress and writes the files, which are the single process's byte
// for byte. Without an MPI library the build refuses to run as K copies,
// which would each compute and write the same files.

#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/interrupt_scope.h"
#include "cli/run_summary.h"
#include "cluster/cluster_run.h"
#include "montecarlo/grid.h"
#include "montecarlo/simulation.h"
#include "platform/paths.h"
#include "util/c_locale.h"
#include "util/error.h"
#include "util/provenance.h"
#include "util/workspace.h"

namespace rpt::cli {

namespace {

namespace mc = rpt::montecarlo;

struct SimulateOptions {
  std::string setup;
  double count_time = 0;
  double activity = 0;
  int threads = 0;
  bool literal = false;
  int histories = mc::kHistoryCount;
  std::string model = "documented";
};

mc::SimulationParams ParamsOf(const SimulateOptions& o) {
  mc::ValidateSimulationParams(o.count_time, o.activity);
  mc::SimulationParams params;
  params.setup = mc::ReadSetupFile(o.setup);
  params.count_time_s = o.count_time;
  params.activity_uci = o.activity;
  params.model = mc::PhotonModelFromName(o.model).value_or(mc::PhotonModel::kDocumented);
  params.histories = o.histories;
  return params;
}

std::string Number(double v) {
  const CLocaleScope c_locale;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// The files of the run with its provenance sidecar (beside the joined file,
// replaced with the set): the options that decide the counts, the library
// generator's state at the start (the run's seed), the setup and grid read.
mc::SimulationFiles FilesOf(const SimulateOptions& o) {
  mc::SimulationFiles files =
      mc::DefaultSimulationFiles(platform::MapPath(rpt::workspace::JoinedFilePath()));
  Provenance& p = files.provenance;
  p.kind = "simulation";
  p.method =
      mc::PhotonModelName(mc::PhotonModelFromName(o.model).value_or(mc::PhotonModel::kDocumented));
  p.started = LocalTimeStamp();
  p.options = {{"histories", std::to_string(o.histories)},
               {"seed", std::to_string(mc::ProcessLibraryRand().state)},
               {"model", p.method},
               {"count-time-s", Number(o.count_time)},
               {"activity-uci", Number(o.activity)},
               {"setup", o.setup}};
  p.inputs = {o.setup, files.grid};
  return files;
}

mc::RunControl ControlOf(const SimulateOptions& o) {
  mc::RunControl control;
  control.threads = o.threads;
  control.literal = o.literal;
  control.cancel = &InterruptScope::Flag();
  control.progress = [lastDetector = 0, lastPercent = -1](int detector, double fraction) mutable {
    const int percent = static_cast<int>(fraction * 100);
    if (detector == lastDetector && percent < lastPercent + 5 && percent < 100) return;
    lastDetector = detector;
    lastPercent = percent;
    std::fprintf(stderr, "detector %d of 12, %d%%\n", detector, percent);
  };
  return control;
}

// The run shared by the launcher's processes. Rank 0 carries the job's exit
// status and tells the operator; the other ranks return normally once the
// outcome is settled, since an earlier non-zero exit would make mpirun kill
// rank 0 before it reports. A rank's own failure is printed by that rank.
void SimulateOnRanks(const SimulateOptions& o, const cluster::Launch& launch) {
  if (!cluster::MpiBuilt()) {
    throw Error("rpt simulate was started as one of " +
                (launch.size > 0 ? std::to_string(launch.size) : std::string("several")) +
                " processes (mpirun), but this build has no MPI and cannot share the run: each "
                "process would compute and write the same files. Run it without mpirun, or "
                "rebuild with libopenmpi-dev installed.");
  }
  cluster::Session session;
  mc::RunControl control = ControlOf(o);
  if (session.rank() == 0) {
    std::fprintf(stderr, "simulation shared by %d processes\n", session.size());
  }
  // mpirun passes Ctrl-C on to the ranks as SIGTERM, which the scope watches.
  const InterruptScope interrupt;
  try {
    cluster::RunSimulation(
        session, [&o] { return ParamsOf(o); }, FilesOf(o), mc::ProcessLibraryRand(), control);
    if (session.rank() == 0) {
      std::printf(
          "%d positions x 12 detectors simulated with the %s photon model: "
          "MCSimSen01.txt .. MCSimSen12.txt, RPT4 MonteCarloSimCounts/MonteCarloSim.txt\n",
          mc::kGridPointCount,
          mc::PhotonModelName(
              mc::PhotonModelFromName(o.model).value_or(mc::PhotonModel::kDocumented)));
    }
  } catch (const cluster::PeerStopped&) {
    // Rank 0 or the failing rank has told the operator.
  } catch (const std::exception& e) {
    if (session.rank() == 0) throw;
    std::fprintf(stderr, "rpt: %s\n", e.what());
  }
}

void Simulate(const SimulateOptions& o) {
  const cluster::Launch launch = cluster::LaunchedAs();
  if (launch.Shared()) {
    SimulateOnRanks(o, launch);
    return;
  }
  const RunSummary summary("simulate");
  const mc::SimulationParams params = ParamsOf(o);
  mc::RunControl control = ControlOf(o);
  // Ctrl-C cancels the run and leaves every earlier file as it was.
  const InterruptScope interrupt;
  mc::RunSimulation(params, FilesOf(o), mc::ProcessLibraryRand(), control);
  std::printf(
      "%d positions x 12 detectors simulated with the %s photon model: "
      "MCSimSen01.txt .. MCSimSen12.txt, RPT4 MonteCarloSimCounts/MonteCarloSim.txt\n",
      mc::kGridPointCount, mc::PhotonModelName(params.model));
  summary.Print("13 calibration files written, " + std::to_string(mc::kGridPointCount) +
                " positions x 12 detectors");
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
      "simulate", std::string("Simulate the twelve detectors over the grid and join their counts") +
                      (cluster::MpiBuilt()
                           ? "; under mpirun -np K the run is shared by K processes (same files)"
                           : "; this build has no MPI, so it runs as one process only"));
  sim->add_option("--setup", o->setup,
                  "setup CSV: detector,x_cm,y_cm,z_cm,dead_time_s,mu_per_m,ea0,ea1,ea2 and an "
                  "optional gain column (efficiency x gain)")
      ->required();
  sim->add_option("--count-time", o->count_time, "counting time, seconds")->required();
  sim->add_option("--activity", o->activity, "tracer activity, microcurie")->required();
  sim->add_option("--threads", o->threads, "worker threads (default: one per core)")
      ->check(CLI::NonNegativeNumber);
  sim->add_flag("--literal", o->literal, "use the sequential reference algorithm (slow)");
  sim->add_option("--histories", o->histories,
                  "photon histories per grid position; 1001 writes the documented calibration, "
                  "more lowers the Monte Carlo noise (time grows in proportion)")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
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
