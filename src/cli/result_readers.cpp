// Commands that only read result sets (`export`, `plot`) settle an
// interrupted replacement of what they are about to read before they read it.

#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/paths.h"
#include "util/commit_journal.h"
#include "util/error.h"
#include "util/workspace_lock.h"

namespace rpt::cli {

void SettleBeforeReading(const std::string& input) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::vector<std::string> data(platform::kDataFolders.begin(), platform::kDataFolders.end());
  rpt::SettleBeforeReading(".", data);
  // An input outside the workspace's folders: its own workspace settles it
  // (the folder of the input, or the folder above it, holds that
  // workspace's lock file). Anything else is refused, naming the journal.
  const fs::path in = fs::absolute(input).lexically_normal();
  const fs::path folder = fs::is_directory(in, ec) ? in : in.parent_path();
  const std::vector<std::string> journals = JournalsIn(folder.string());
  if (journals.empty()) return;
  const fs::path parent = folder.parent_path();
  if (fs::exists(folder / kWorkspaceLockName, ec)) {
    rpt::SettleBeforeReading(folder.string(), {});
  } else if (fs::exists(parent / kWorkspaceLockName, ec)) {
    rpt::SettleBeforeReading(parent.string(), {folder.filename().string()});
  } else {
    ThrowFileError(journals.front(),
                   "a result set in this folder was left half replaced; nothing was read. "
                   "Run a writing command in its workspace to complete or undo it");
  }
  if (!JournalsIn(folder.string()).empty()) {
    ThrowFileError(journals.front(),
                   "a result set in this folder was left half replaced and "
                   "could not be settled; nothing was read");
  }
}

}  // namespace rpt::cli
