#pragma once
// Scratch directories and file helpers shared by the calibration tests.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "montecarlo/grid.h"
#include "montecarlo/setup_file.h"
#include "montecarlo/simulation.h"

namespace rpt::montecarlo::testing {

// A fresh directory under the system temp folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("rpt_mc_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line);
  return lines;
}

inline void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every `stride`-th position of the calibration grid, as read back from the
// grid file: with a stride prime to the grid's ring and sector counts every
// level, ring and azimuth sector, and both photon-model regimes, are met.
inline std::vector<GridPoint> GridSample(std::size_t stride) {
  ScratchDir dir;
  WriteGridFile(dir / "GCoordinate.txt");
  const auto all = ReadGridFile(dir / "GCoordinate.txt", kGridPointCount);
  std::vector<GridPoint> some;
  for (std::size_t i = 0; i < all.size(); i += stride) some.push_back(all[i]);
  return some;
}

// The fixture setup at 100 uCi for 1 s.
inline SimulationParams FixtureParams() {
  SimulationParams p;
  p.activity_uci = 100;
  p.count_time_s = 1;
  p.setup = ReadSetupFile(std::string(RPT_FIXTURES_DIR) + "/montecarlo/setup.csv");
  return p;
}

}  // namespace rpt::montecarlo::testing
