// Grid coordinates and simulated counts read back from files are checked for
// what they can physically be, with the file and line named, before anything
// is replaced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "montecarlo/grid.h"
#include "montecarlo/simulation.h"
#include "test_support.h"
#include "util/error.h"

namespace rpt::montecarlo {
namespace {

using testing::Lines;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

// Changes the first occurrence only. `from` must be present: otherwise find returns npos and
// replace throws std::out_of_range.
std::string Replace(const std::string& text, const std::string& from, const std::string& to) {
  std::string out = text;
  out.replace(out.find(from), from.size(), to);
  return out;
}

TEST(FileValues, GridCoordinatesOutsideASaneBoxAreRefused) {
  ScratchDir dir;
  const std::string grid = dir / "GCoordinate.txt";
  WriteGridFile(grid);
  const std::string text = ReadAll(grid);
  const std::string first_x = Lines(text)[2].substr(20, 11);  // "+0.00731157"
  const struct {
    const char* token;
    const char* message;
  } cases[] = {{"+1e300", "GCoordinate.txt:3: X +1e300 is outside -1000..1000 in grid record 1"},
               {"nan", "GCoordinate.txt:3: X \"nan\" is not a finite number in grid record 1"}};
  for (const auto& c : cases) {
    // Every case edits the untouched text, so one bad token is in the file at a time.
    WriteAll(grid, Replace(text, first_x, c.token));
    try {
      ReadGridFile(grid, 4);
      ADD_FAILURE() << c.token << ": accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(FileValues, SimulatedCountsThatAreNotFiniteAndNonNegativeAreRefusedByTheJoin) {
  ScratchDir dir;
  SimulationFiles files;
  files.grid = dir / "GCoordinate.txt";
  WriteGridFile(files.grid);
  files.joined = dir / "MonteCarloSim.txt";
  const auto grid = ReadGridFile(files.grid, kGridPointCount);
  const std::string good =
      FormatSimCountFile(grid, std::vector<double>(grid.size(), 0.001), 1.0, 1.0, 0.0);
  // The count follows three 13-wide coordinates, a 20-wide efficiency and a space, 60 characters
  // in all; the 16 taken are the 15-wide count and its trailing space. All records hold the same
  // count, but Replace alters just the first, which is why the messages name record 1.
  const std::string first_count = Lines(good)[2].substr(60, 16);
  for (int d = 0; d < kDetectorCount; ++d) {
    files.sim[d] = dir / SimCountFileName(d + 1);
    WriteAll(files.sim[d], good);
  }
  const struct {
    const char* token;
    const char* message;
  } cases[] = {
      {" nan",
       "MCSimSen07.txt:3: simulated count \"nan\" is not a finite number in count record 1"},
      {" -5", "MCSimSen07.txt:3: simulated count -5 is below 0 in count record 1"},
      {" 1e999", "MCSimSen07.txt:3: simulated count \"1e999\" is not a finite number"},
  };
  for (const auto& c : cases) {
    // Index 6 is detector 7, hence MCSimSen07.txt in the messages; the other eleven files stay
    // good.
    WriteAll(files.sim[6], Replace(good, first_count, c.token));
    WriteAll(files.joined, "old");
    try {
      JoinFiles(files);
      ADD_FAILURE() << c.token << ": accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // A refused join must leave the earlier joined file as it was, shown by the "old" marker
    // written before each attempt.
    EXPECT_EQ(ReadAll(files.joined), "old");
  }
}

}  // namespace
}  // namespace rpt::montecarlo
