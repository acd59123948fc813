#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "reconstruction/relative_counts.h"
#include "reconstruction/sim_map.h"
#include "synthetic_map.h"
#include "test_dir.h"

namespace rpt::reconstruction {
namespace {

Counts12 Flat(double v) {
  Counts12 c;
  c.fill(v);
  return c;
}

// Ties: a later record with the same misfit as the best never replaces it,
// even when the fast search was pointed at the later one by the previous
// sample; a record matching the bound exactly is no match.
TEST(MapSearch, FirstOfEqualMisfitsWins) {
  const Counts12 m = Flat(1.0 / 12);
  Counts12 up = m, other = m;
  up[0] += 0.01;     // misfit 0.0012 (detector 1 off by 0.01)
  other[5] += 0.01;  // the same misfit from detector 6
  SimMap map;
  map.Add(9, 9, 9, Flat(0.2));  // far away
  map.Add(1, 1, 1, up);
  map.Add(2, 2, 2, other);
  map.Add(3, 3, 3, up);
  ASSERT_EQ(Misfit(m, map, 1), Misfit(m, map, 2));
  EXPECT_EQ(ScanMap(map, m, kOfflineMisfitBound).index, 1);

  MapSearcher searcher(map);
  Counts12 near_other = other;  // best is record 2 for this sample...
  EXPECT_EQ(searcher.Find(near_other, kOfflineMisfitBound).index, 2);
  EXPECT_EQ(searcher.Find(m, kOfflineMisfitBound).index, 1);  // ...yet the tie goes to 1
  // Nothing strictly below the bound: no match.
  const double exact = Misfit(m, map, 1);
  EXPECT_EQ(ScanMap(map, m, exact).index, -1);
  EXPECT_EQ(searcher.Find(m, exact).index, -1);
}

// A map whose every record appears twice, coarsely rounded: every sample's
// best misfit is shared by several records, and the rearranged search must
// still return the first of them in file order.
TEST(MapSearch, TiesEverywhereStillGoToTheFirstRecord) {
  const auto grid = testing::CalibrationGrid(6);
  SimMap map;
  for (int copy = 0; copy < 2; ++copy) {
    for (const auto& p : grid) {
      Counts12 c = testing::ExpectedCounts(p, 1.0);
      double sum = 0;
      for (double v : c) sum += v;
      for (double& v : c) v = std::round(v / sum * 100) / 100;
      map.Add(p.x + copy, p.y, p.z, c);
    }
  }
  MapSearcher searcher(map);
  for (const Counts12& m : testing::NoisySamples(200, 5, 2000)) {
    const MapMatch expected = ScanMap(map, m, kOfflineMisfitBound);
    ASSERT_LT(expected.index, static_cast<long>(grid.size()));  // the first copy
    EXPECT_EQ(searcher.Find(m, kOfflineMisfitBound).index, expected.index);
  }
}

class MapSearchFile : public testing::TempDir {};

// The fast search against the literal one (rereading the written map file)
// on the full-size grid, for a few hundred noisy samples of a wandering
// tracer, two of them with a tiny bound (no match) and one with a zero share.
TEST_F(MapSearchFile, FastSearchEqualsLiteralSearch) {
  testing::WriteJoinedFile(Path("joined.txt"), testing::CalibrationGrid());
  WriteSimRelativeCounts(Path("joined.txt"), Path("SimRelativeCounts.txt"));
  const SimMap map = SimMap::Load(Path("SimRelativeCounts.txt"));
  ASSERT_EQ(map.size(), 19200);
  std::vector<Counts12> samples = testing::NoisySamples(240, 7);
  const auto rough = testing::NoisySamples(60, 8, 300);  // few counts, big misfits
  samples.insert(samples.end(), rough.begin(), rough.end());
  samples[17][3] = 0.0;

  MapSearcher searcher(map);
  for (size_t k = 0; k < samples.size(); ++k) {
    const double bound = (k == 40 || k == 41) ? 1e-7 : kOfflineMisfitBound;
    // The in-memory scan stands in for the file reread on most samples (the
    // reread costs tens of milliseconds); every tenth sample and the special
    // ones go through the file.
    const bool reread = k % 10 == 0 || k == 17 || k == 41;
    const MapMatch literal =
        reread ? LiteralMapSearch(Path("SimRelativeCounts.txt"), samples[k], bound)
               : ScanMap(map, samples[k], bound);
    const MapMatch fast = searcher.Find(samples[k], bound);
    ASSERT_EQ(fast.index, literal.index) << "sample " << k;
    EXPECT_EQ(fast.misfit, literal.misfit) << "sample " << k;
  }
  EXPECT_EQ(searcher.Find(samples[40], 1e-7).index, -1);
}

// Map records whose relative counts are not numbers (a zero-sum record as
// another writer leaves it) are never chosen and do not upset the bounds.
TEST(MapSearch, RecordsThatAreNotNumbersAreNeverChosen) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto grid = testing::CalibrationGrid(2);
  SimMap map;
  for (size_t r = 0; r < grid.size(); ++r) {
    Counts12 c = testing::ExpectedCounts(grid[r], 1.0);
    double sum = 0;
    for (double v : c) sum += v;
    for (double& v : c) v = (r % 7 == 3) ? nan : v / sum;
    map.Add(grid[r].x, grid[r].y, grid[r].z, c);
  }
  MapSearcher searcher(map);
  for (const Counts12& m : testing::NoisySamples(50, 3)) {
    EXPECT_EQ(searcher.Find(m, kOnlineMisfitBound).index,
              ScanMap(map, m, kOnlineMisfitBound).index);
  }
}

TEST_F(MapSearchFile, MalformedMapNamesFileAndLine) {
  Write("map.txt", "X Y Z a b c d e f g h i j k l\n\n+0.1 +0.1 +0.1 1 1 1 1 1 1 1 1 1 1 1 oops \n");
  EXPECT_THROW(
      {
        try {
          SimMap::Load(Path("map.txt"));
        } catch (const std::exception& e) {
          EXPECT_NE(std::string(e.what()).find("map.txt:3: relative count \"oops\""),
                    std::string::npos)
              << e.what();
          throw;
        }
      },
      std::exception);
}

}  // namespace
}  // namespace rpt::reconstruction
