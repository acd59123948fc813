/*
 * Checks that two ways of finding the bins of a coordinate agree: ScanBins, the reference, and the
 * direct lookup FindBins. Fixed cases pin down the ends of each axis, then values around every
 * edge and random ones are given to both. Rounded edges may put a coordinate into two bins or
 * none, so results are compared as lists.
 */
#include "analysis/bins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace rpt::analysis {
namespace {

std::vector<int> Bins(const BinHits& h) { return std::vector<int>(h.k, h.k + h.n); }

// Bins include their lower edge and exclude the upper one. On the XY axis 0.001 lies (0.001 +
// 0.095) / 0.005 = 19.2 widths in, so it falls in bin 19.
TEST(Bins, DocumentedEdgesOfTheCoveredRanges) {
  struct Case {
    Axis axis;
    double c;
    std::vector<int> bins;
  } cases[] = {
      {Axis::kHeight, 0.1, {0}},     {Axis::kHeight, 0.0999999, {}}, {Axis::kHeight, 0.555, {}},
      {Axis::kHeight, 0.5549, {90}}, {Axis::kRadius, 0.0, {0}},      {Axis::kRadius, 0.095, {}},
      {Axis::kRadius, 0.0949, {18}}, {Axis::kXY, -0.095, {0}},       {Axis::kXY, 0.1, {}},
      {Axis::kXY, -0.0951, {}},      {Axis::kXY, 0.001, {19}},       {Axis::kXY, 1e300, {}},
      {Axis::kXY, -1e300, {}},       {Axis::kHeight, NAN, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << static_cast<int>(c.axis) << " c " << c.c);
    EXPECT_EQ(Bins(ScanBins(c.axis, c.c)), c.bins);
    EXPECT_EQ(Bins(FindBins(c.axis, c.c)), c.bins);
  }
}

// The direct lookup must reproduce the scan exactly, including coordinates
// that the rounded edges put into two bins or into none.
TEST(Bins, DirectLookupEqualsScanAroundEveryEdgeAndAtRandom) {
  std::mt19937_64 rng(7);
  int double_hits = 0, gaps = 0;
  for (Axis axis : {Axis::kHeight, Axis::kRadius, Axis::kXY}) {
    std::vector<double> probes;
    for (int k = 0; k <= BinCount(axis); ++k) {
      const double lower = LowerEdge(axis, k);
      // The upper edge of one bin and the lower edge of the next may differ by rounding. If the
      // upper one is larger, both bins hold the values between; if smaller, neither does.
      const double prev_upper = LowerEdge(axis, k - 1) + kBinWidth;
      for (double edge : {lower, prev_upper}) {
        double v = edge;
        // Four steps down, then nine values upwards: four below the edge, the edge itself and four
        // above.
        for (int s = 0; s < 4; ++s) v = std::nextafter(v, -1.0);
        for (int s = 0; s < 9; ++s, v = std::nextafter(v, 1.0)) probes.push_back(v);
      }
    }
    const double lo = LowerEdge(axis, 0) - 0.02, hi = LowerEdge(axis, BinCount(axis)) + 0.02;
    std::uniform_real_distribution<double> uni(lo, hi);
    for (int n = 0; n < 200000; ++n) probes.push_back(uni(rng));
    for (double c : probes) {
      const BinHits scan = ScanBins(axis, c);
      ASSERT_EQ(Bins(FindBins(axis, c)), Bins(scan))
          << "axis " << static_cast<int>(axis) << " c " << c;
      double_hits += scan.n == 2;
      const bool inside =
          c >= LowerEdge(axis, 0) && c < LowerEdge(axis, BinCount(axis) - 1) + kBinWidth;
      gaps += inside && scan.n == 0;
    }
  }
  // The probes did meet both rounding effects, so the equality covers them.
  EXPECT_GT(double_hits, 0);
  EXPECT_GT(gaps, 0);
}

}  // namespace
}  // namespace rpt::analysis
