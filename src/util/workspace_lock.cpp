/*
 * Lets one process at a time write results in a workspace, by holding flock on a file in its
 * directory. Inside a process, locks on the same directory share one descriptor, counted in a map
 * under a mutex. The first constructor opens, locks and runs the recovery, later ones only raise
 * the count, and the last destructor closes the descriptor, which releases the lock.
 */
#include "util/workspace_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "util/commit_journal.h"
#include "util/dated_name.h"
#include "util/error.h"

namespace rpt {

namespace {

namespace fs = std::filesystem;

// An entry with count 0 exists only while a constructor holds the mutex; each failure path erases
// it.
struct Held {
  int fd = -1;
  int count = 0;
};

// Never destroyed: a lock kept in a static object is released after other
// statics are gone, at exit.
std::mutex& LockMutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::map<std::string, Held>& HeldLocks() {
  static auto* held = new std::map<std::string, Held>;
  return *held;
}

}  // namespace

void RecoverWorkspace(const std::string& dir, const std::vector<std::string>& folders) {
  std::vector<std::string> all{dir};
  for (const std::string& f : folders) {
    std::error_code ec;
    const fs::path p = fs::path(dir) / f;
    // Folders that do not exist are passed over.
    if (fs::is_directory(p, ec)) all.push_back(p.string());
  }
  // Every journal first: one may name temporaries in another folder.
  for (const std::string& f : all) SettleJournals(f);
  for (const std::string& f : all) RemoveStaleTemporaries(f);
  for (const std::string& f : all) RemoveAbandonedReservations(f);
}

WorkspaceLock::WorkspaceLock(const std::string& dir, const std::vector<std::string>& folders) {
  std::error_code ec;
  // Different spellings of one directory must give one key. A second descriptor for the same file
  // would be refused by flock even within this process.
  fs::path abs = fs::weakly_canonical(fs::absolute(dir), ec);
  if (ec) abs = fs::absolute(dir).lexically_normal();
  key_ = abs.string();
  std::lock_guard<std::mutex> guard(LockMutex());
  Held& held = HeldLocks()[key_];
  if (held.count > 0) {
    ++held.count;
    return;
  }
  const std::string path = (abs / kWorkspaceLockName).string();
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and holding the lock
  // on.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int saved = errno;
    HeldLocks().erase(key_);
    ThrowFileError(path, std::string("cannot be opened: ") + std::strerror(saved));
  }
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    // Saved first, because close may change errno.
    const int saved = errno;
    ::close(fd);
    HeldLocks().erase(key_);
    if (saved == EWOULDBLOCK) {
      throw Error(key_ +
                  ": another rpt command or the station is writing results in this workspace; "
                  "nothing was written, try again when it has finished");
    }
    ThrowFileError(path, std::string("cannot be locked: ") + std::strerror(saved));
  }
  try {
    // Runs only once the lock is held, with the mutex still taken, so other threads cannot share
    // the lock before recovery ends.
    RecoverWorkspace(key_, folders);
  } catch (...) {
    ::close(fd);
    HeldLocks().erase(key_);
    throw;
  }
  held.fd = fd;
  held.count = 1;
}

WorkspaceLock::~WorkspaceLock() {
  std::lock_guard<std::mutex> guard(LockMutex());
  auto it = HeldLocks().find(key_);
  if (it == HeldLocks().end()) return;
  if (--it->second.count == 0) {
    ::close(it->second.fd);
    // The file itself stays on disk: unlinking it could let two processes lock different files
    // under one name.
    HeldLocks().erase(it);
  }
}

}  // namespace rpt
