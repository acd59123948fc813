// The map search's pruning margin errs on the side of looking: a block whose
// lower bound lies just below the best misfit so far is still searched, so a
// record only a hair better than the previous sample's match is found.

#include <gtest/gtest.h>

#include "reconstruction/sim_map.h"

namespace rpt::reconstruction {
namespace {

constexpr int kBlock = SimMap::kBlockRecords;

TEST(MapSearchMargin, ABlockJustBelowTheBestSoFarIsStillSearched) {
  // One block of copies of T (file indices 0..7), one of copies of H
  // (8..15); they differ in detector 1 only, so each block's range is a
  // single point and its lower bound is its records' misfit.
  Counts12 t, h;
  t.fill(1.0 / 12);
  h = t;
  const double delta = 0.01;
  h[0] += delta;
  SimMap map;
  for (int r = 0; r < kBlock; ++r) map.Add(0.01, 0, 0.1, t);
  for (int r = 0; r < kBlock; ++r) map.Add(0.02, 0, 0.1, h);

  // The midpoint of T and H moved towards H by a relative eps makes T better
  // than H by about 4 eps relative: far above the rounding of a misfit, far
  // below the pruning margin.
  for (double eps : {1e-12, 1e-11, 1e-10}) {
    SCOPED_TRACE(eps);
    MapSearcher searcher(map);
    // The first sample matches H exactly; it becomes the next search's start.
    ASSERT_EQ(searcher.Find(h, kOnlineMisfitBound).index, kBlock);
    Counts12 m = t;
    m[0] += 0.5 * delta * (1 - eps);
    const MapMatch scan = ScanMap(map, m, kOnlineMisfitBound);
    ASSERT_EQ(scan.index, 0);
    ASSERT_LT(Misfit(m, map, 0), Misfit(m, map, kBlock));
    ASSERT_GT(Misfit(m, map, 0), Misfit(m, map, kBlock) * (1 - 1e-9));
    const MapMatch fast = searcher.Find(m, kOnlineMisfitBound);
    EXPECT_EQ(fast.index, scan.index);
    EXPECT_EQ(fast.misfit, scan.misfit);
  }
}

}  // namespace
}  // namespace rpt::reconstruction
