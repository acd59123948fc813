// Records whose values print wider than any "normal" value: these once ran
// past fixed line buffers (a crash on the plain build). Each record must be
// written whole, digit for digit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "montecarlo/grid.h"
#include "montecarlo/response.h"
#include "montecarlo/simulation.h"
#include "test_support.h"

namespace rpt::montecarlo {
namespace {

using testing::Lines;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

// Measures first: snprintf with a null buffer and size 0 writes nothing and returns the length
// needed. The extra byte holds the terminator and is cut off again by the resize. 1e300 in
// "%+13.8f" takes 311 characters: sign, 301 digits, point and 8 decimals.
std::string Printed(const char* format, double v) {
  const int n = std::snprintf(nullptr, 0, format, v);
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), format, v);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

TEST(LongValues, SimCountRecordOfAHugeCountingTimeIsWrittenWhole) {
  const std::vector<GridPoint> points = {{1e300, 0.0, 0.1}, {0.01, 0.02, 0.03}};
  const std::vector<double> efficiency = {0.5, 0.25};
  const std::string text = FormatSimCountFile(points, efficiency, 1e300, 100.0, 0.0);
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].find(Printed("%+13.8f", 1e300)), 0u);
  // The X field alone takes 311 characters and the count, about 2.5e301, takes 312, so a whole
  // record must pass 600.
  EXPECT_GT(lines[2].size(), 600u);
  EXPECT_NE(lines[2].find(Printed("%+15.8f", CountsOf(1e300, 100.0, 0.0, 0.5))), std::string::npos);
  // The ordinary record after the wide one must begin at the start of its own line, so nothing has
  // spilled over.
  EXPECT_EQ(lines[3].find(Printed("%+13.8f", 0.01)), 0u);
}

TEST(LongValues, JoinedRowOfHugeCountsIsWrittenWhole) {
  struct Case {
    const char* name;
    double count;
    int detectors;  // how many detectors carry the count
  };
  // One case has a single enormous field, the other many moderately wide ones: 1e16 prints as 24
  // characters in "%+12.5f", 288 for twelve detectors.
  const Case cases[] = {{"one count of 1e300", 1e300, 1}, {"twelve counts of 1e16", 1e16, 12}};
  for (const Case& c : cases) {
    ScratchDir dir;
    SimulationFiles files;
    std::filesystem::create_directories(dir.path() / "RPT4 MonteCarloSimCounts");
    files.grid = dir / "GCoordinate.txt";
    WriteGridFile(files.grid);
    files.joined = dir / "RPT4 MonteCarloSimCounts/MonteCarloSim.txt";
    const auto grid = ReadGridFile(files.grid, kGridPointCount);
    for (int d = 0; d < kDetectorCount; ++d) {
      files.sim[d] = dir / SimCountFileName(d + 1);
      std::vector<double> eff(grid.size(), 0.001);
      // count = countTime * activity * eff / (1 + ...) is not needed here:
      // the joiner reads the count column as written.
      std::string text = FormatSimCountFile(grid, eff, 1.0, 1.0, 0.0);
      if (d < c.detectors) {
        auto lines = Lines(text);
        std::string out = lines[0] + "\n\n";
        char head[80];
        // Rebuilds the part before the count: three 13-wide coordinates, a 20-wide efficiency and
        // a space make 60 characters, which fits because grid coordinates are small.
        std::snprintf(head, sizeof head, "%+13.8f%+13.8f%+13.8f%+20.8f ", grid[0].x, grid[0].y,
                      grid[0].z, 0.001);
        out += head + Printed("%+15.8f", c.count) + " \n";
        // Starts at 3 because the header, the blank line and the first record have already been
        // written to `out`.
        for (std::size_t i = 3; i < lines.size(); ++i) out += lines[i] + "\n";
        text = out;
      }
      WriteAll(files.sim[d], text);
    }
    JoinFiles(files);
    const auto rows = Lines(ReadAll(files.joined));
    ASSERT_GE(rows.size(), 3u) << c.name;
    std::string::size_type at = 0;
    int found = 0;
    const std::string wide = Printed("%+12.5f", c.count);
    while ((at = rows[2].find(wide, at)) != std::string::npos) {
      ++found;
      // Moving past the whole match counts each field once; the total must equal the number of
      // detectors given the wide count, since the others keep their small ones.
      at += wide.size();
    }
    EXPECT_EQ(found, c.detectors) << c.name;
    EXPECT_EQ(rows[2].back(), ' ') << c.name;
    EXPECT_EQ(rows.size(), 2u + kDetectorCount * 0 + grid.size()) << c.name;
  }
}

}  // namespace
}  // namespace rpt::montecarlo
