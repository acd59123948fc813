// `rpt analyze`: the results panel's analysis run in batch. The options are
// the panel's settings; the eleven result files go to "RPT3 Results" under
// the working directory, which must exist (`rpt init` creates it).

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "analysis/analysis_run.h"
#include "cli/commands.h"
#include "platform/paths.h"
#include "util/workspace.h"

namespace rpt::cli {

namespace {

volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnAnalyzeInterrupt(int) { interrupted = 1; }

}  // namespace

void AddAnalysisCommands(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "analyze",
      "Velocity, deviation and occupancy grids and the height histogram of a trajectory");
  struct Options {
    std::string input;
    analysis::AnalysisParams params;
  };
  auto o = std::make_shared<Options>();
  cmd->add_option("--input", o->input, "coordinate file written by `rpt reconstruct`")->required();
  cmd->add_option("--vel-min", o->params.vel_min, "lower velocity limit, m/s")->required();
  cmd->add_option("--vel-max", o->params.vel_max, "upper velocity limit, m/s")->required();
  cmd->add_option("--min-count", o->params.min_count,
                  "a cell is written when its sample count is greater than this")
      ->required();
  cmd->add_option("--x-min", o->params.x_min, "Y-Z slab: lower x bound, m (exclusive)")->required();
  cmd->add_option("--x-max", o->params.x_max, "Y-Z slab: upper x bound, m (exclusive)")->required();
  cmd->add_option("--y-min", o->params.y_min, "X-Z slab: lower y bound, m (exclusive)")->required();
  cmd->add_option("--y-max", o->params.y_max, "X-Z slab: upper y bound, m (exclusive)")->required();
  cmd->add_option("--z-min", o->params.z_min, "X-Y layer: lower z bound, m (exclusive)")
      ->required();
  cmd->add_option("--z-max", o->params.z_max, "X-Y layer: upper z bound, m (exclusive)")
      ->required();
  cmd->callback([o] {
    const std::string results =
        platform::MapPath(rpt::workspace::DriveFolder(rpt::workspace::Folder::kResults));
    // Ctrl-C stops the run cleanly: no temporary file is left behind and the
    // earlier results stay as they were.
    analysis::AnalysisOptions options;
    options.cancelled = [] { return interrupted != 0; };
    interrupted = 0;
    auto previous = std::signal(SIGINT, OnAnalyzeInterrupt);
    analysis::AnalysisSummary s;
    try {
      s = analysis::RunAnalysis(platform::MapPath(o->input), results, o->params, options);
    } catch (...) {
      std::signal(SIGINT, previous);
      throw;
    }
    std::signal(SIGINT, previous);
    std::printf("%ld records, %ld segment samples, results in \"%s\"\n", s.records, s.samples,
                results.c_str());
    if (s.skipped_time_steps > 0) {
      std::printf("%ld records with a time step of 0 or less formed no sample\n",
                  s.skipped_time_steps);
    }
  });
}

}  // namespace rpt::cli
