// `rpt`: the batch front door. Every subcommand calls the same engine
// functions as the station's panels, with the panel values as options.

#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "util/bounded_input.h"
#include "util/error.h"

int main(int argc, char** argv) {
  CLI::App app{
      "RPT Station batch tool: calibration, reconstruction and analysis without a display"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("rpt ") + RPT_VERSION);
  rpt::cli::AddInitCommand(app);
  rpt::cli::AddAcquireCommand(app);
  rpt::cli::AddSetupCommand(app);
  rpt::cli::AddMonteCarloCommands(app);
  rpt::cli::AddReconstructionCommands(app);
  rpt::cli::AddAnalysisCommands(app);
  rpt::cli::AddCompareCommand(app);
  rpt::cli::AddFitCarptCommand(app);
  rpt::cli::AddExportCommand(app);
  rpt::cli::AddFlowCommand(app);
  rpt::cli::AddTuneCommand(app);
  rpt::cli::AddPlotCommand(app);
  // Help of a writer is only read: it takes no lock and recovers nothing.
  bool help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    help = help || arg == "-h" || arg == "--help" || arg == "--help-all";
  }
  if (!help) rpt::cli::LockWorkspaceForWriters(app);
  // A first word that names no subcommand is said so, by name (the parser
  // would only say that a subcommand is required).
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->check_name(argv[1]);
    if (!known) {
      std::fprintf(stderr, "rpt: unknown subcommand \"%s\"; run rpt --help for the list\n",
                   rpt::Printable(argv[1]).c_str());
      return 1;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    // A command whose helper program has already said why (rpt plot): only
    // its status is passed on.
    return e.get_exit_code();
  } catch (const CLI::ParseError& e) {
    // Help and --version answer as the parser writes them; every usage
    // error is one line and exit status 1, like any other refusal.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::string what = e.what();
    for (char& c : what) {
      if (c == '\n') c = ' ';
    }
    std::fprintf(stderr, "rpt: %s\n", what.c_str());
    return 1;
  } catch (const rpt::Cancelled& e) {
    std::fprintf(stderr, "rpt: %s\n", e.what());
    return 130;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rpt: %s\n", e.what());
    return 1;
  }
  return 0;
}
