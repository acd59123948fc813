#pragma once
// The station's hold on its workspace (the working directory): taken by each
// command that writes results when it starts and dropped when it ends, so a
// batch `rpt` command may run whenever the station is idle. Throws
// rpt::Error with the reason when another process is writing there.

#include <memory>

#include "util/workspace_lock.h"

namespace app {

std::shared_ptr<rpt::WorkspaceLock> LockWorkspace();

}  // namespace app
