#pragma once
// One writer per workspace. Every command that writes results holds an
// advisory lock (flock) on ".rpt-workspace.lock" in the workspace folder for
// as long as it runs; a second process that tries gets a clear refusal
// instead of mixing its files with the first one's. The lock is re-entrant
// within one process (the station may run an analysis while a simulation
// runs in the background: different result sets, one process).
//
// Taking the lock first completes or rolls back any interrupted commit found
// in the workspace folder and its immediate subfolders (the data folders),
// and removes the temporaries that interrupted writers left there.

#include <string>

namespace rpt {

inline constexpr const char* kWorkspaceLockName = ".rpt-workspace.lock";

class WorkspaceLock {
 public:
  // Throws rpt::Error if another process holds the lock, or the lock file
  // cannot be made.
  explicit WorkspaceLock(const std::string& dir = ".");
  ~WorkspaceLock();
  WorkspaceLock(const WorkspaceLock&) = delete;
  WorkspaceLock& operator=(const WorkspaceLock&) = delete;

 private:
  std::string key_;
};

// Completes or rolls back interrupted commits in the workspace folder and its
// immediate subfolders and removes stale temporaries. Called by
// WorkspaceLock; exposed for tests.
void RecoverWorkspace(const std::string& dir);

}  // namespace rpt
