// `rpt analyze`: the results panel's analysis run in batch. The options are
// the panel's settings; the eleven result files go to "RPT3 Results" under
// the working directory, which must exist (`rpt init` creates it).

#include <cstdio>
#include <memory>
#include <string>

#include "analysis/analysis_run.h"
#include "cli/commands.h"
#include "cli/interrupt_scope.h"
#include "cli/run_summary.h"
#include "platform/paths.h"
#include "util/provenance.h"
#include "util/workspace.h"

namespace rpt::cli {

// Only registers the subcommand: parsing fills the Options, and the callback, run once parsing has
// succeeded, does the analysis with them.
void AddAnalysisCommands(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "analyze",
      "Velocity, deviation and occupancy grids and the height histogram of a trajectory");
  struct Options {
    std::string input;
    analysis::AnalysisParams params;
  };
  // The options are bound by reference to these fields and used after this function has returned,
  // so the callback's copy of the pointer has to keep them alive.
  auto o = std::make_shared<Options>();
  cmd->add_option("--input", o->input, "coordinate file written by `rpt reconstruct`")->required();
  cmd->add_option("--vel-min", o->params.vel_min, "lower velocity limit, m/s")->required();
  cmd->add_option("--vel-max", o->params.vel_max, "upper velocity limit, m/s")->required();
  // The comparison is strict: with 5, a cell needs at least 6 samples to be written.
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
    // The limits are checked before the run is timed or any file is read.
    analysis::ValidateAnalysisParams(o->params);
    const RunSummary summary("analyze");
    rpt::Provenance provenance;
    provenance.kind = "analysis";
    provenance.method = "analysis";
    // Stamped before the analysis, since the sidecar is written only after it and would otherwise
    // carry the end time.
    provenance.started = rpt::LocalTimeStamp();
    const std::string results =
        platform::MapPath(rpt::workspace::DriveFolder(rpt::workspace::Folder::kResults));
    // Ctrl-C stops the run cleanly: no temporary file is left behind and the
    // earlier results stay as they were.
    const InterruptScope interrupt;
    analysis::AnalysisOptions options;
    // The analysis asks this function whether to stop, so the InterruptScope above has to stay
    // alive for the whole call.
    options.cancelled = [] { return InterruptScope::Interrupted(); };
    // The input path is mapped here in the same way as for the provenance, so the sidecar names
    // the file that was read.
    const analysis::AnalysisSummary s =
        analysis::RunAnalysis(platform::MapPath(o->input), results, o->params, options);
    std::printf("%ld records, %ld segment samples, results in \"%s\"\n", s.records, s.samples,
                results.c_str());
    // One sidecar for the folder's set of eleven files, written after them.
    provenance.inputs = {platform::MapPath(o->input)};
    const auto& p = o->params;
    // The first element spells out std::pair so that the list's type can be deduced; the braced
    // ones after it convert to that type.
    for (const auto& [name, v] : {std::pair{"vel-min", p.vel_min},
                                  {"vel-max", p.vel_max},
                                  {"x-min", p.x_min},
                                  {"x-max", p.x_max},
                                  {"y-min", p.y_min},
                                  {"y-max", p.y_max},
                                  {"z-min", p.z_min},
                                  {"z-max", p.z_max}}) {
      char text[32];
      // %g keeps six significant digits, so 0.1234567 is recorded as 0.123457. The longest such
      // text, like -1.23457e-308, has 13 characters and fits the buffer easily.
      std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
      provenance.options.emplace_back(name, text);
    }
    // Kept out of the loop because %g would shorten a large count: 1234567 would become
    // 1.23457e+06.
    provenance.options.emplace_back("min-count", std::to_string(p.min_count));
    // Reached only when RunAnalysis has returned; if it throws, no sidecar is written for a set
    // that was not completed.
    rpt::WriteProvenanceFile(results + "/analysis", provenance);
    if (s.skipped_time_steps > 0) {
      std::printf("%ld records with a time step of 0 or less formed no sample\n",
                  s.skipped_time_steps);
    }
    summary.Print("11 result files written from " + std::to_string(s.records) + " records");
  });
}

}  // namespace rpt::cli
