#include "cli/commands.h"

namespace rpt::cli {

void AddMonteCarloCommands(CLI::App& app) {}

}  // namespace rpt::cli
