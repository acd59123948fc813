#pragma once
// Each subcommand family of the `rpt` tool lives in its own file and adds
// itself to the application here. A subcommand's callback throws rpt::Error
// for bad input; main() prints it on stderr and exits with status 1.

#include <CLI/CLI.hpp>

namespace rpt::cli {

void AddInitCommand(CLI::App& app);             // cmd_init.cpp
void AddAcquireCommand(CLI::App& app);          // cmd_acquire.cpp
void AddSetupCommand(CLI::App& app);            // cmd_setup.cpp
void AddMonteCarloCommands(CLI::App& app);      // cmd_montecarlo.cpp: grid, simulate, join
void AddReconstructionCommands(CLI::App& app);  // cmd_reconstruct.cpp: realrc, simrc, reconstruct
void AddAnalysisCommands(CLI::App& app);        // cmd_analyze.cpp: analyze
void AddCompareCommand(CLI::App& app);          // cmd_compare.cpp: compare
void AddFitCarptCommand(CLI::App& app);         // cmd_fit_carpt.cpp: fit-carpt
void AddExportCommand(CLI::App& app);           // cmd_export.cpp: export
void AddTuneCommand(CLI::App& app);             // cmd_tune.cpp: tune
#ifdef RPT_HAVE_PLOT
void AddPlotCommand(CLI::App& app);  // cmd_plot.cpp: plot (offscreen Qt)
#endif

// Makes every subcommand that writes results hold the workspace lock while it
// runs (workspace_guard.cpp). Call after all subcommands are added.
void LockWorkspaceForWriters(CLI::App& app);

}  // namespace rpt::cli
