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
void AddFlowCommand(CLI::App& app);             // cmd_flow.cpp: flow
void AddTuneCommand(CLI::App& app);             // cmd_tune.cpp: tune
void AddPlotCommand(CLI::App& app);             // cmd_plot.cpp: plot (runs rpt-plot)

// A check for an option that takes a whole number from lo to hi: anything
// else (a sign where none is allowed, a fraction, a word, a number out of
// range) is refused before it is converted, naming the range in plain
// numbers. Without it the parser would wrap "-1" into an unsigned option.
CLI::Validator WholeNumberFrom(unsigned long long lo, unsigned long long hi);

// Completes or undoes an interrupted replacement of the workspace's result
// sets, and of the folder of `input`, before a command reads them
// (result_readers.cpp); throws rpt::Error naming the journal if it cannot.
void SettleBeforeReading(const std::string& input);

// Makes every subcommand that writes results hold the workspace lock while it
// runs (workspace_guard.cpp). Call after all subcommands are added.
void LockWorkspaceForWriters(CLI::App& app);

}  // namespace rpt::cli
