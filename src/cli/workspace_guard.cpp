// The workspace lock of the `rpt` tool: every subcommand that writes results
// into the working directory takes it as soon as it is named on the command
// line, before any file is read, and keeps it until the process ends. A
// second writer (another `rpt`, or the station running a command) is refused
// with exit status 1 and nothing is written. Taking the lock also completes
// or rolls back a result set that an earlier command left half-committed and
// removes stale temporaries.
//
// `init` (only folders), `acquire` (a new dated count file of its own, which
// a running simulation or analysis cannot touch) and read-only commands do
// not take it.
//
// Under mpirun only rank 0 touches the workspace (the other ranks get their
// inputs from it and send their results back), so only rank 0 takes the lock;
// the others would otherwise be refused by their own rank 0.

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "cli/commands.h"
#include "cluster/cluster_run.h"
#include "platform/paths.h"
#include "util/workspace_lock.h"

namespace rpt::cli {

void LockWorkspaceForWriters(CLI::App& app) {
  static const std::set<std::string> kWriters = {"setup",  "grid",  "simulate",    "join",
                                                 "realrc", "simrc", "reconstruct", "analyze"};
  static std::optional<rpt::WorkspaceLock> held;
  for (CLI::App* sub : app.get_subcommands({})) {
    if (kWriters.count(sub->get_name()) == 0) continue;
    sub->preparse_callback([](std::size_t) {
      if (!held && cluster::LaunchedAs().rank == 0) {
        held.emplace(".", std::vector<std::string>(platform::kDataFolders.begin(),
                                                   platform::kDataFolders.end()));
      }
    });
  }
}

}  // namespace rpt::cli
