/*
 * Builds the workspace lock over the mapped root and the data folders; the lock object lives until
 * its last holder lets go.
 */
#include "app/workspace.h"

#include "platform/paths.h"

namespace app {

std::shared_ptr<rpt::WorkspaceLock> LockWorkspace() {
  return std::make_shared<rpt::WorkspaceLock>(
      platform::MapPath("c:/"),
      std::vector<std::string>(platform::kDataFolders.begin(), platform::kDataFolders.end()));
}

}  // namespace app
