/*
 * Passes file operations to POSIX through a replaceable FileSystem object, and builds complete
 * writes and unique file names on top of it. CreateUniqueFile asks CurrentFileSystem for the
 * object in use, while WriteAll is handed one. Both decide what to do next from errno, so a
 * substitute must set it on failure as the real calls do. IsUniqueName recognises the names later
 * and must stay in step with how they are built.
 */
#include "util/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include "util/error.h"

namespace rpt {

namespace {

FileSystem& RealFileSystem() {
  static FileSystem fs;
  return fs;
}

// Null stands for the real file system.
std::atomic<FileSystem*> current{nullptr};

constexpr const char* kUniqueMark = ".rpt-";
constexpr std::size_t kUniqueDigits = 16;

std::uint64_t NextUnique() {
  // Process id, time and a per-process counter mixed: unique across the
  // writers of one machine, and unpredictable enough that two runs started in
  // the same instant do not race for the same names.
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
           static_cast<std::uint64_t>(::getpid()) << 16 ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  // The process id is read at each call: a forked child must not repeat its
  // parent's names.
  std::uint64_t z = (seed ^ static_cast<std::uint64_t>(::getpid()) << 40) +
                    0x9e3779b97f4a7c15ull * (counter.fetch_add(1) + 1);
  // These steps can each be inverted, and the multiplier above is odd, so different counter values
  // within one process never give the same result.
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

int FileSystem::CreateExclusive(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

// Without O_CREAT a missing file is an error, not a new empty file.
int FileSystem::OpenAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
}

long FileSystem::Write(int fd, const char* data, std::size_t size) {
  return static_cast<long>(::write(fd, data, size));
}

int FileSystem::Sync(int fd) { return ::fsync(fd); }

int FileSystem::Close(int fd) { return ::close(fd); }

int FileSystem::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}

int FileSystem::Link(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str());
}

int FileSystem::Remove(const std::string& path) { return ::unlink(path.c_str()); }

int FileSystem::SyncDir(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int r = ::fsync(fd);
  // close may change errno; the caller needs the one from fsync.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return r;
}

FileSystem& CurrentFileSystem() {
  FileSystem* fs = current.load();
  return fs != nullptr ? *fs : RealFileSystem();
}

// The previous pointer is put back at the end, so nested scopes must end in reverse order.
ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(current.exchange(&fs)) {}
ScopedFileSystem::~ScopedFileSystem() { current.store(previous_); }

bool WriteAll(FileSystem& fs, int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const long n = fs.Write(fd, data, size);
    if (n < 0) {
      // Interrupted before anything was written: the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // Taken as a full disk; retrying could loop forever without progress.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The caller owns the returned descriptor and must close it.
int CreateUniqueFile(const std::string& path, const std::string& suffix, std::string* name) {
  FileSystem& fs = CurrentFileSystem();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char digits[kUniqueDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(NextUnique()));
    std::string candidate = path + kUniqueMark + digits + suffix;
    const int fd = fs.CreateExclusive(candidate);
    if (fd >= 0) {
      *name = std::move(candidate);
      return fd;
    }
    // Only a taken name is worth another try; any other error ends the attempts at once.
    if (errno != EEXIST) {
      ThrowFileError(path, std::string("cannot be created: ") + std::strerror(errno));
    }
  }
  ThrowFileError(path, "cannot be created: no free temporary name");
}

bool IsUniqueName(const std::string& file_name, const std::string& suffix) {
  // With suffix ".part" the tail is 5 + 16 + 5 = 26 characters, so in
  // "a.csv.rpt-0123456789abcdef.part" (31) the mark starts at 5.
  const std::size_t tail = std::strlen(kUniqueMark) + kUniqueDigits + suffix.size();
  // Refuses a name with nothing before the mark, and keeps the subtraction below from wrapping.
  if (file_name.size() <= tail) return false;
  const std::size_t at = file_name.size() - tail;
  if (file_name.compare(at, std::strlen(kUniqueMark), kUniqueMark) != 0) return false;
  if (file_name.compare(file_name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  for (std::size_t i = 0; i < kUniqueDigits; ++i) {
    const char c = file_name[at + std::strlen(kUniqueMark) + i];
    // Lower case only, as "%016llx" writes them.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace rpt
