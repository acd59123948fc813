// `rpt`: the batch front door. Every subcommand calls the same engine
// functions as the station's panels, with the panel values as options.

#include <cstdio>

#include "cli/commands.h"
#include "util/error.h"

int main(int argc, char** argv) {
  CLI::App app{
      "RPT Station batch tool: calibration, reconstruction and analysis without a display"};
  app.require_subcommand(1);
  rpt::cli::AddInitCommand(app);
  rpt::cli::AddAcquireCommand(app);
  rpt::cli::AddSetupCommand(app);
  rpt::cli::AddMonteCarloCommands(app);
  rpt::cli::AddReconstructionCommands(app);
  rpt::cli::AddAnalysisCommands(app);
  rpt::cli::AddCompareCommand(app);
  rpt::cli::AddFitCarptCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const rpt::Cancelled& e) {
    std::fprintf(stderr, "rpt: %s\n", e.what());
    return 130;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rpt: %s\n", e.what());
    return 1;
  }
  return 0;
}
