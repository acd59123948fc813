#pragma once
// Scratch folders for tests, in the temporary folder (TMPDIR), removed when
// they go out of scope: on success, on a failed ASSERT (which returns early)
// and on an exception alike. A folder's name carries the process id and the
// running test's name, so test programs run side by side (ctest -j) never
// share one; the '/' of parameterised test names is replaced, so that the
// folder is a single level and removing it leaves nothing behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace rpt_test {

// temp/"rpt-<label>-<pid>[-<suite>-<test>]", the test's part when a test runs.
inline std::filesystem::path ScratchPath(const std::string& label) {
  std::string name = "rpt-" + label + "-" + std::to_string(::getpid());
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name += std::string("-") + info->test_suite_name() + "-" + info->name();
  }
  std::replace(name.begin(), name.end(), '/', '_');
  return std::filesystem::temp_directory_path() / name;
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh, empty folder for as long as the object lives; each one of a
// process has a name of its own, so a test may hold several at once.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& label)
      : path_(ScratchPath(label + "-" + std::to_string(counter_++))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  static inline std::atomic<int> counter_{0};
  std::filesystem::path path_;
};

// A fixture with a fresh folder per test and whole-file helpers on names in it.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchPath("scratch");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& text) const { WriteAll(Path(name), text); }
  std::string Read(const std::string& name) const { return ReadAll(Path(name)); }
  // Names in the folder, sorted.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path dir_;
};

}  // namespace rpt_test
