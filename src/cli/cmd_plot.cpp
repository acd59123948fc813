// `rpt plot`: the results viewer's figures as files, with no display. The
// pictures need Qt, which the `rpt` tool does not link (a cluster node needs
// only the program), so they come from the picture program beside it
// (plot/rpt_plot.cpp). The tool checks the options, maps the paths and runs
// it; what it prints and its exit status reach the user unchanged.

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/child_process.h"
#include "cli/commands.h"
#include "cli/plot_options.h"
#include "platform/paths.h"
#include "util/error.h"

namespace rpt::cli {

void AddPlotCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "plot", "Pictures of a coordinate file or of a results folder, one file per figure");
  auto o = std::make_shared<PlotOptions>();
  AddPlotOptions(*cmd, *o);
  cmd->callback([o] {
    PlotOptions mapped = *o;
    mapped.input = platform::MapPath(o->input);
    mapped.output = platform::MapPath(o->output);
    const std::string program = ProgramBesideThisOne(kPlotProgram);
    std::error_code ec;
    if (!std::filesystem::exists(program, ec)) {
      throw Error("the picture program \"" + program +
                  "\" is not installed; rpt plot needs it beside rpt (it is built with the "
                  "station)");
    }
    // An interrupted replacement of the set to be drawn is completed or undone
    // first (or refused), so no picture shows a mixed set.
    if (std::filesystem::exists(mapped.input, ec)) SettleBeforeReading(mapped.input);
    const ProgramEnd end = RunProgram(program, PlotArguments(mapped));
    // Ctrl-C or a scheduler's kill: cancelled, as in every long command.
    if (end.signal == SIGINT || end.signal == SIGTERM) throw Cancelled();
    if (end.signal != 0) {
      ThrowFileError(program, "ended by signal " + std::to_string(end.signal) + " (" +
                                  strsignal(end.signal) + ")");
    }
    // The program has said why; only its status is passed on.
    if (end.status != 0) throw CLI::RuntimeError(end.status);
  });
}

}  // namespace rpt::cli
