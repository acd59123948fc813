#pragma once
// A result file written to a temporary name beside its final name and renamed
// over it only when complete, so that a failed or cancelled run leaves the
// previous file intact and never a half-written one.
//
// Usage: AtomicFile f(path); fprintf(f.get(), ...); f.Commit();
// Without Commit() the destructor removes the temporary file.
//
// The temporary name is unique to this writer ("<path>.rpt-<16 hex>.part",
// made by exclusive creation), so two writers of the same result never share
// a temporary. Every step goes through CurrentFileSystem(): the data is
// fsync'ed before the rename and the folder after it. While the writer
// lives it holds a shared lock (flock) on its temporary, which tells the
// recovery of another command that the temporary is not stale (commands that
// write outside the workspace's result sets take no workspace lock).

#include <cstdio>
#include <string>
#include <vector>

namespace rpt {

class FileSystem;

class AtomicFile {
 public:
  explicit AtomicFile(std::string path);  // throws rpt::Error naming the path
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  std::FILE* get() const { return file_; }
  const std::string& path() const { return path_; }
  // The writer's own temporary (tests check that two writers never share one).
  const std::string& temp_path() const { return temp_; }

  // Flushes, fsyncs, closes and checks the temporary file; throws on any
  // write error (the temporary is removed by the destructor).
  void Close();
  // A long writer calls this now and then: the data written so far is
  // handed to the system and its writing to disk started, without waiting,
  // so that the fsync of Close() has less left to wait for. Changes nothing
  // else: the data is durable only once Close() has synced it, and a write
  // error shows there.
  void StartWriteback();
  // Close() if still open, then rename over the final name.
  void Commit();

 private:
  friend void CommitAll(const std::vector<AtomicFile*>& files);
  static long WriteCookie(void* cookie, const char* data, std::size_t size);

  FileSystem* fs_;
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  int fd_ = -1;
  int live_fd_ = -1;  // holds the shared lock on the temporary
  int write_errno_ = 0;
  bool committed_ = false;
};

// Closes every file, then replaces all of them or none: with more than one
// file the set is recorded in a commit journal (see commit_journal.h) before
// the first rename, a failed rename puts back the files renamed before it,
// and a crash at any instant is completed or rolled back by the next command
// that locks the workspace. Throws rpt::Error naming the file that failed.
void CommitAll(const std::vector<AtomicFile*>& files);

}  // namespace rpt
