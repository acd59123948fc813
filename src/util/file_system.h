#pragma once
// The file-system calls every result writer goes through, behind one small
// interface so that tests can make any single step fail (or kill the process
// at it) and check what is left on disk. Each call returns what the POSIX call
// returns (-1 with errno set on failure).

#include <cstddef>
#include <memory>
#include <string>

namespace rpt {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A new file opened for writing; fails with EEXIST if the name is taken.
  virtual int CreateExclusive(const std::string& path);
  // An existing file opened for appending.
  virtual int OpenAppend(const std::string& path);
  virtual long Write(int fd, const char* data, std::size_t size);
  virtual int Sync(int fd);
  virtual int Close(int fd);
  virtual int Rename(const std::string& from, const std::string& to);
  virtual int Link(const std::string& from, const std::string& to);
  virtual int Remove(const std::string& path);
  // Makes the folder's entries (renames, new and removed names) durable.
  virtual int SyncDir(const std::string& dir);
};

// The file system in use (the real one unless a test swapped it).
FileSystem& CurrentFileSystem();

// Swaps the file system for the scope's lifetime (tests only; not thread-safe
// against writers running at the time).
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// Writes all of data (retrying short writes); false with errno on failure.
bool WriteAll(FileSystem& fs, int fd, const char* data, std::size_t size);

// A name no other writer uses: "<path>.rpt-<16 hex digits><suffix>", created
// with exclusive creation (retried on a clash). Returns the open descriptor
// and sets *name; throws rpt::Error naming `path` if the file cannot be made.
int CreateUniqueFile(const std::string& path, const std::string& suffix, std::string* name);

// True for the names CreateUniqueFile makes with the given suffix.
bool IsUniqueName(const std::string& file_name, const std::string& suffix);

}  // namespace rpt
