#pragma once
// A file system that counts every call and makes one chosen call fail (with
// a chosen errno) or kills the process there, as a power cut or kill -9
// would. Calls are numbered from 0 across all kinds.

#include <signal.h>

#include <cerrno>
#include <string>
#include <vector>

#include "util/file_system.h"

namespace rpt::testing {

class FaultyFileSystem : public FileSystem {
 public:
  long fail_at = -1;  // call number that fails
  int fail_errno = EIO;
  long kill_at = -1;  // call number at which the process is killed (SIGKILL)
  std::vector<std::string> calls;

  int CreateExclusive(const std::string& path) override {
    return Step("create " + path) ? FileSystem::CreateExclusive(path) : -1;
  }
  int OpenAppend(const std::string& path) override {
    return Step("append " + path) ? FileSystem::OpenAppend(path) : -1;
  }
  long Write(int fd, const char* data, std::size_t size) override {
    return Step("write") ? FileSystem::Write(fd, data, size) : -1;
  }
  int Sync(int fd) override { return Step("sync") ? FileSystem::Sync(fd) : -1; }
  int Close(int fd) override {
    // A failed close still releases the descriptor, as close(2) does.
    if (!Step("close")) {
      FileSystem::Close(fd);
      return -1;
    }
    return FileSystem::Close(fd);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return Step("rename " + to) ? FileSystem::Rename(from, to) : -1;
  }
  int Link(const std::string& from, const std::string& to) override {
    return Step("link " + from) ? FileSystem::Link(from, to) : -1;
  }
  int Remove(const std::string& path) override {
    return Step("remove " + path) ? FileSystem::Remove(path) : -1;
  }
  int SyncDir(const std::string& dir) override {
    return Step("syncdir " + dir) ? FileSystem::SyncDir(dir) : -1;
  }

 private:
  bool Step(const std::string& what) {
    const long n = static_cast<long>(calls.size());
    calls.push_back(what);
    if (n == kill_at) ::kill(::getpid(), SIGKILL);
    if (n == fail_at) {
      errno = fail_errno;
      return false;
    }
    return true;
  }
};

}  // namespace rpt::testing
