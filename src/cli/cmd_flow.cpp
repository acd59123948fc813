// `rpt flow`: flow statistics of a trajectory (flow/flow_fields.h) written to
// a folder of new files: the r-z and r-theta-z grids as CSV and VTK, and the
// Lagrangian statistics, with the folder's provenance sidecar
// (flow.provenance.json) committed together with them. The documented result
// files are not touched.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "export/vtk_xml.h"
#include "flow/flow_fields.h"
#include "flow/flow_input.h"
#include "flow/flow_run.h"
#include "platform/paths.h"
#include "util/error.h"

namespace rpt::cli {

// The callback validates the options, runs the whole analysis in memory, and only then creates the
// folder and writes into it. The summary and notes come last, so they describe files already
// written.
void AddFlowCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "flow", "Mean velocity and turbulence fields and Lagrangian statistics of a trajectory");
  struct Options {
    std::string input, output;
    // The options bind straight to the fields of the analysis's own structure, so the defaults
    // shown in the help are the ones the analysis uses.
    flow::FlowOptions flow;
  };
  auto o = std::make_shared<Options>();
  cmd->add_option("--input", o->input,
                  "coordinate file; its _Velocity.txt and _Uncertainty.txt companions are used "
                  "when they lie beside it")
      ->required();
  cmd->add_option("--output", o->output, "folder for the files (created if missing)")->required();
  cmd->add_option("--cell", o->flow.cell, "cell size in r and z, m")->capture_default_str();
  cmd->add_option("--sectors", o->flow.sectors, "azimuthal sectors of the r-theta-z grid")
      ->capture_default_str();
  cmd->add_option("--min-samples", o->flow.min_samples,
                  "a cell with fewer samples holds no statistics")
      ->capture_default_str();
  // No captured default here: the fallback is computed from the trajectory and has no fixed number
  // to show, so the help describes it in words.
  cmd->add_option("--plane-height", o->flow.plane_height,
                  "height of the plane whose upward crossings time the circulations, m "
                  "(default: the median height of the trajectory)");
  cmd->callback([o] {
    namespace fs = std::filesystem;
    // Comes first, so that a bad option is refused before a path is looked at or a trajectory
    // read.
    flow::ValidateFlowOptions(o->flow);
    const std::string input = platform::MapPath(o->input);
    const std::string output = platform::MapPath(o->output);
    std::error_code ec;
    // A folder is refused as well as a missing file, since this command takes a single trajectory
    // and finds the companions beside it.
    if (!fs::is_regular_file(input, ec)) ThrowFileError(input, "does not exist or is no file");
    // Run before the output folder is made, so input that makes the analysis throw does not leave
    // a new empty folder behind.
    const flow::FlowRun run = flow::RunFlow(input, o->flow);
    // A reference into run, which must therefore stay alive until the last message is printed.
    const flow::FlowResult& result = run.result;
    fs::create_directories(output, ec);
    if (!fs::is_directory(output, ec)) ThrowFileError(output, "cannot be created as a folder");
    vtkxml::WriteFlowFolder(result, output, run.provenance_json);
    // The Lagrangian summary is the command's result and goes to stdout; the source, counts and
    // folder follow on stderr.
    flow::PrintLagrangianSummary(result.lagrangian, stdout);
    std::fprintf(stderr, "rpt flow: %s\n", run.source.c_str());
    std::fprintf(stderr,
                 "rpt flow: %ld records, %ld with a velocity, %ld r-z cells with statistics, "
                 "files in \"%s\"\n",
                 result.records, result.samples, result.rz.CellsWithStats(), output.c_str());
    // Samples outside the grid do not stop the run; they are mentioned only when there are some.
    if (result.outside > 0) {
      std::fprintf(stderr, "rpt flow: %ld samples below z = 0 lie in no cell\n", result.outside);
    }
  });
}

}  // namespace rpt::cli
