#pragma once
// Shared by the fuzz harnesses: the readers take paths, so each input is
// written to a file of its own in a private folder first. A harness accepts
// rpt::Error (and any other std::exception the reader documents) as a proper
// answer to bad input; what it must never do is crash, read out of bounds,
// hit undefined behaviour or allocate without bound.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "util/file_system.h"

namespace rpt::fuzz {

// Outputs are thrown away: skipping fsync keeps the harness fast, every other
// step of the writers runs as usual.
class NoSyncFileSystem : public FileSystem {
 public:
  int Sync(int) override { return 0; }
  int SyncDir(const std::string&) override { return 0; }
};

inline const std::filesystem::path& Folder() {
  static NoSyncFileSystem no_sync;
  static ScopedFileSystem installed(no_sync);
  // The folder goes with the process, so runs do not pile them up.
  struct Private {
    std::filesystem::path path;
    Private()
        : path(std::filesystem::temp_directory_path() /
               ("rpt-fuzz-" + std::to_string(::getpid()))) {
      std::filesystem::create_directories(path);
    }
    ~Private() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Private folder;
  return folder.path;
}

inline std::string PathOf(const std::string& name) { return (Folder() / name).string(); }

inline std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = PathOf(name);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace rpt::fuzz
