#include "cli/commands.h"

namespace rpt::cli {

void AddAcquireCommand(CLI::App& app) {}

}  // namespace rpt::cli
