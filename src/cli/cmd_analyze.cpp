#include "cli/commands.h"

namespace rpt::cli {

void AddAnalysisCommands(CLI::App& app) {}

}  // namespace rpt::cli
