#pragma once
// A result file written to a temporary name beside its final name and renamed
// over it only when complete, so that a failed or cancelled run leaves the
// previous file intact and never a half-written one.
//
// Usage: AtomicFile f(path); fprintf(f.get(), ...); f.Commit();
// Without Commit() the destructor removes the temporary file.

#include <cstdio>
#include <string>
#include <vector>

namespace rpt {

class AtomicFile {
 public:
  explicit AtomicFile(std::string path);  // throws rpt::Error naming the path
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  std::FILE* get() const { return file_; }
  const std::string& path() const { return path_; }

  // Flushes, closes and checks the temporary file; throws on any write error.
  void Close();
  // Close() if still open, then rename over the final name.
  void Commit();

 private:
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

// Closes every file, then renames them all; if any close fails none is
// renamed. Used where several result files belong together.
void CommitAll(const std::vector<AtomicFile*>& files);

}  // namespace rpt
