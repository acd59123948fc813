#include "reconstruction/online.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_dir.h"
#include "util/error.h"

namespace rpt::reconstruction {
namespace {

class OnlineMapTest : public testing::TempDir {
 protected:
  static std::string Map(double x) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%+1.5f +0.00000 +0.10000  +0.05000  +0.05000  +0.05000  +0.05000  +0.10000"
                  "  +0.10000  +0.10000  +0.10000  +0.10000  +0.10000  +0.10000  +0.10000 \n",
                  x);
    return std::string("X Y Z a b c d e f g h i j k l\n\n") + line;
  }
};

// The map is read once and again only after the file changed; a vanished
// file is an error, and its return brings the map back.
TEST_F(OnlineMapTest, ReadsTheMapOnceAndReloadsWhenItChanges) {
  Write("SimRelativeCounts.txt", Map(0.01));
  OnlineMapTracker tracker(Path("SimRelativeCounts.txt"));
  Counts12 m{0.05, 0.05, 0.05, 0.05, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
  for (int tick = 0; tick < 5; ++tick) EXPECT_EQ(tracker.Track(m).x, 0.01);
  EXPECT_EQ(tracker.loads(), 1);

  Write("SimRelativeCounts.txt", Map(-0.02) + "\n");
  EXPECT_EQ(tracker.Track(m).x, -0.02);
  EXPECT_EQ(tracker.loads(), 2);

  std::filesystem::remove(Path("SimRelativeCounts.txt"));
  EXPECT_THROW(tracker.Track(m), Error);
  Write("SimRelativeCounts.txt", Map(0.03));
  EXPECT_EQ(tracker.Track(m).x, 0.03);
}

// A zero share makes every misfit infinite or undefined: no match, 0, 0, 0.
TEST_F(OnlineMapTest, ZeroShareMatchesNothing) {
  Write("SimRelativeCounts.txt", Map(0.01));
  OnlineMapTracker tracker(Path("SimRelativeCounts.txt"));
  Counts12 m{0.0, 0.05, 0.05, 0.05, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.15};
  const OnlinePosition p = tracker.Track(m);
  EXPECT_FALSE(p.matched);
  EXPECT_EQ(p.x, 0.0);
  EXPECT_EQ(p.z, 0.0);
}

}  // namespace
}  // namespace rpt::reconstruction
