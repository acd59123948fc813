#include "cli/commands.h"

namespace rpt::cli {

void AddReconstructionCommands(CLI::App& app) {}

}  // namespace rpt::cli
