/*
 * Output goes through a stdio cookie stream into a descriptor on the temporary, so formatted
 * writes reach WriteAll and the file system object captured at construction. WriteCookie records
 * the first write failure in write_errno_, and Close() turns it into an exception. Committing
 * closes the files first, then hands their target and temporary names to CommitReplacements; the
 * destructor removes the temporary of a file not marked committed.
 */
#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "util/commit_journal.h"
#include "util/error.h"
#include "util/file_system.h"

namespace rpt {

AtomicFile::AtomicFile(std::string path) : fs_(&CurrentFileSystem()), path_(std::move(path)) {
  std::error_code ec;
  if (std::filesystem::is_directory(path_, ec)) {
    ThrowFileError(path_, "cannot be replaced: it is a folder");
  }
  fd_ = CreateUniqueFile(path_, ".part", &temp_);
  live_fd_ = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (live_fd_ >= 0) ::flock(live_fd_, LOCK_SH | LOCK_NB);
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
    return WriteCookie(cookie, data, size);
  };
  file_ = fopencookie(this, "w", io);
  if (file_ == nullptr) {
    const int saved = errno;
    fs_->Close(fd_);
    fd_ = -1;
    fs_->Remove(temp_);
    ThrowFileError(path_, std::string("cannot be created: ") + std::strerror(saved));
  }
}

long AtomicFile::WriteCookie(void* cookie, const char* data, std::size_t size) {
  auto* self = static_cast<AtomicFile*>(cookie);
  // The first failure sticks: later blocks are refused, so its errno is kept and nothing is
  // written after a gap.
  if (self->write_errno_ != 0) return 0;
  if (!WriteAll(*self->fs_, self->fd_, data, size)) {
    self->write_errno_ = errno != 0 ? errno : EIO;
    return 0;  // the stream then reports the error (ferror)
  }
  return static_cast<long>(size);
}

AtomicFile::~AtomicFile() {
  // fclose may still push buffered data through WriteCookie, so it must run while fd_ is open. The
  // shared lock goes last, once the temporary has been dealt with.
  if (file_ != nullptr) std::fclose(file_);
  if (fd_ >= 0) fs_->Close(fd_);
  if (!committed_) fs_->Remove(temp_);
  if (live_fd_ >= 0) ::close(live_fd_);
}

void AtomicFile::Close() {
  if (file_ == nullptr) return;
  bool bad = std::fflush(file_) != 0;
  bad |= std::ferror(file_) != 0;
  std::fclose(file_);
  file_ = nullptr;
  // The cookie stream has no close callback, so fclose left fd_ open and it can still be synced
  // here.
  if (!bad && fs_->Sync(fd_) != 0) {
    bad = true;
    write_errno_ = errno;
  }
  if (fs_->Close(fd_) != 0 && !bad) {
    bad = true;
    write_errno_ = errno;
  }
  fd_ = -1;
  if (bad) {
    ThrowFileError(path_, std::string("could not be written completely") +
                              (write_errno_ != 0 ? std::string(": ") + std::strerror(write_errno_)
                                                 : std::string()));
  }
}

void AtomicFile::StartWriteback() {
  if (file_ == nullptr || fd_ < 0) return;
  std::fflush(file_);  // a failure stays in the stream's error state for Close()
  // Only a hint: whatever it returns, Close() syncs and checks everything.
  (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void AtomicFile::Commit() { CommitAll({this}); }

void CommitAll(const std::vector<AtomicFile*>& files) {
  // An exception from Close() leaves before the first rename, so the targets stay as they were.
  for (AtomicFile* f : files) f->Close();
  std::vector<Replacement> set;
  set.reserve(files.size());
  for (const AtomicFile* f : files) set.push_back({f->path_, f->temp_});
  CommitReplacements(set);
  for (AtomicFile* f : files) f->committed_ = true;
}

}  // namespace rpt
