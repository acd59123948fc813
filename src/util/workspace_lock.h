#pragma once
// One writer per workspace. Every command that writes results holds an
// advisory lock (flock) on ".rpt-workspace.lock" in the workspace folder for
// as long as it runs; a second process that tries gets a clear refusal
// instead of mixing its files with the first one's. The lock is re-entrant
// within one process (the station may run an analysis while a simulation
// runs in the background: different result sets, one process).
//
// Taking the lock first completes or rolls back any interrupted commit found
// in the workspace folder and the data folders named by the caller, and
// removes the temporaries that interrupted writers left there. No other
// folder is touched (a workspace may sit in a folder with files of its own).

#include <string>
#include <vector>

#include "util/error.h"

namespace rpt {

inline constexpr const char* kWorkspaceLockName = ".rpt-workspace.lock";

// Thrown when another process holds the lock.
class WorkspaceBusy : public Error {
 public:
  using Error::Error;
};

class WorkspaceLock {
 public:
  // Throws rpt::Error if another process holds the lock, or the lock file
  // cannot be made.
  // `folders`: the data folders under `dir` that result sets are written to.
  explicit WorkspaceLock(const std::string& dir = ".",
                         const std::vector<std::string>& folders = {});
  ~WorkspaceLock();
  WorkspaceLock(const WorkspaceLock&) = delete;
  WorkspaceLock& operator=(const WorkspaceLock&) = delete;

 private:
  std::string key_;
};

// Completes or rolls back interrupted commits in the workspace folder and the
// given data folders under it, then removes stale temporaries there. Called
// by WorkspaceLock; exposed for tests.
void RecoverWorkspace(const std::string& dir, const std::vector<std::string>& folders);

// For commands that only read result sets (export, plot, the viewer): a set
// whose replacement was interrupted is completed or undone first, by taking
// the workspace lock for a moment, so that nothing mixed is read. Without a
// journal in these folders nothing is locked. Throws rpt::Error naming the
// journal when another process holds the workspace (its commit may be under
// way), or when the journal cannot be acted on.
void SettleBeforeReading(const std::string& dir, const std::vector<std::string>& folders);

}  // namespace rpt
