#include "util/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "util/error.h"

namespace rpt {

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), temp_(path_ + ".part") {
  file_ = std::fopen(temp_.c_str(), "w");
  if (file_ == nullptr) {
    ThrowFileError(path_, std::string("cannot be created: ") + std::strerror(errno));
  }
}

AtomicFile::~AtomicFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

void AtomicFile::Close() {
  if (file_ == nullptr) return;
  bool bad = std::ferror(file_) != 0;
  bad |= std::fclose(file_) != 0;
  file_ = nullptr;
  if (bad) ThrowFileError(path_, "could not be written completely");
}

void AtomicFile::Commit() {
  Close();
  std::error_code ec;
  std::filesystem::rename(temp_, path_, ec);
  if (ec) ThrowFileError(path_, "cannot be replaced: " + ec.message());
  committed_ = true;
}

void CommitAll(const std::vector<AtomicFile*>& files) {
  for (AtomicFile* f : files) f->Close();
  for (AtomicFile* f : files) f->Commit();
}

}  // namespace rpt
