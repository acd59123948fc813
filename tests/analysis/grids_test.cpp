#include "analysis/grids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "analysis/result_writers.h"

namespace rpt::analysis {
namespace {

// What a writer puts into a file.
std::string Capture(const std::function<void(std::FILE*)>& write) {
  std::FILE* f = std::tmpfile();
  write(f);
  std::string text(static_cast<std::size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  return text;
}

std::string Means(const Grid& g, int min_count) {
  std::FILE* occ = std::tmpfile();
  std::string out = Capture([&](std::FILE* f) { WriteMeansAndOccupancy(f, occ, g, min_count); });
  std::fclose(occ);
  return out;
}

std::string Occupancy(const Grid& g, int min_count) {
  std::FILE* means = std::tmpfile();
  std::string out = Capture([&](std::FILE* f) { WriteMeansAndOccupancy(means, f, g, min_count); });
  std::fclose(means);
  return out;
}

SegmentSample At(double x, double y, double z) {
  SegmentSample s;
  s.xm = x;
  s.ym = y;
  s.zm = z;
  s.rm = std::sqrt(x * x + y * y);
  return s;
}

TEST(Grids, SlabBoundsAreExclusive) {
  AnalysisParams p;
  p.y_min = -0.0125, p.y_max = 0.0125, p.x_min = -0.0225, p.x_max = 0.0225;
  p.z_min = 0.2025, p.z_max = 0.3025;
  struct Case {
    SegmentSample s;
    bool xz, yz, xy;
  } cases[] = {
      {At(0.0025, 0.0025, 0.2525), true, true, true},
      {At(0.0025, -0.0125, 0.2525), false, true, true},  // ym on the lower y bound
      {At(0.0025, 0.0125, 0.2525), false, true, true},   // ym on the upper y bound
      {At(0.0225, 0.0025, 0.2525), true, false, true},   // xm on the upper x bound
      {At(-0.0225, 0.0025, 0.2525), true, false, true},  // xm on the lower x bound
      {At(0.0025, 0.0025, 0.2025), true, true, false},   // zm on the lower z bound
      {At(0.0025, 0.0025, 0.3025), true, true, false},   // zm on the upper z bound
      {At(0.0025, 0.0025, 0.05), false, false, false},   // below every grid, still counted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s.xm << " " << c.s.ym << " " << c.s.zm);
    AnalysisGrids g;
    g.Route(c.s, p);
    EXPECT_EQ(g.rz.Total(), c.s.zm > 0.1 ? 1 : 0);
    EXPECT_EQ(g.xz.Total(), c.xz ? 1 : 0);
    EXPECT_EQ(g.yz.Total(), c.yz ? 1 : 0);
    EXPECT_EQ(g.xy.Total(), c.xy ? 1 : 0);
    EXPECT_EQ(g.histogram.Total(), 1);
  }
}

// The documented edges overlap at some coordinates (0.05 on the x/y axis
// passes the test of bins 28 and 29); such a sample counts in every cell
// whose test it passes, as the bin scan always did.
TEST(Grids, CoordinateOnAnOverlappingEdgeCountsInBothCells) {
  ASSERT_EQ(FindBins(Axis::kXY, 0.05).n, 2);
  Grid xy(Axis::kXY, Axis::kXY);
  xy.Add(0.05, 0.0025, 0.4, -0.3);
  EXPECT_EQ(xy.Total(), 2);
  EXPECT_EQ(Means(xy, 0),
            "    +4.50     +0.00  -0.30000  +0.40000 \n"
            "    +5.00     +0.00  -0.30000  +0.40000 \n");
}

TEST(Grids, CellIsWrittenOnlyAboveTheMinimumCount) {
  Grid g(Axis::kXY, Axis::kHeight);
  for (int n = 0; n < 5; ++n) g.Add(-0.0925, 0.1025, 0, 0);  // cell (0, 0): 5 samples
  for (int n = 0; n < 6; ++n) g.Add(0.0975, 0.5525, 0, 0);   // cell (38, 90): 6 samples
  EXPECT_EQ(Means(g, 5), "    +9.50    +55.00  +0.00000  +0.00000 \n");
  EXPECT_EQ(Means(g, 4),
            "    -9.50    +10.00  +0.00000  +0.00000 \n"
            "    +9.50    +55.00  +0.00000  +0.00000 \n");
  // A negative minimum lets no empty cell through: it has no mean.
  EXPECT_EQ(Means(g, -1), Means(g, 0));
}

TEST(Grids, MeansDeviationsAndPositionColumns) {
  // Two samples in X-Z cell j = 19, i = 90 (x 0.0 .. 0.005, z 0.55 .. 0.555).
  Grid xz(Axis::kXY, Axis::kHeight);
  xz.Add(0.001, 0.552, 0.1, -0.2);  // (x, z, vz, vx)
  xz.Add(0.001, 0.552, 0.3, 0.0);
  xz.AddDeviation(0.001, 0.552, 0.1, -0.2);
  xz.AddDeviation(0.001, 0.552, 0.3, 0.0);
  EXPECT_EQ(Means(xz, 0), "    +0.00    +55.00  -0.10000  +0.20000 \n");
  // Population form: 0.1 for both, not 0.14142.
  EXPECT_EQ(Capture([&](std::FILE* f) { WriteDeviations(f, xz, 0); }),
            "    +0.00    +55.00  +0.10000  +0.10000\n");

  // R-Z ring 0, height bin 0: radius column is the ring's outer edge.
  Grid rz(Axis::kRadius, Axis::kHeight);
  rz.Add(0.002, 0.101, 0.25, -0.5);  // (r, z, vz, vr)
  rz.AddDeviation(0.002, 0.101, 0.25, -0.5);
  EXPECT_EQ(Capture([&](std::FILE* f) { WriteRZ(f, rz, 0); }),
            "    +0.50    +10.00  -0.50000  +0.25000\n");
  EXPECT_EQ(Capture([&](std::FILE* f) { WriteDeviations(f, rz, 0); }),
            "    +0.50    +10.00  +0.00000  +0.00000\n");

  // X-Y is fed (x, y, vx, vy) and lists the mean vy before the mean vx.
  Grid xy(Axis::kXY, Axis::kXY);
  xy.Add(-0.095, 0.0999, 0.4, -0.3);
  EXPECT_EQ(Means(xy, 0), "    -9.50     +9.50  -0.30000  +0.40000 \n");
}

TEST(Grids, OccupancyIsPercentOfAllTheGridsSamples) {
  Grid xy(Axis::kXY, Axis::kXY);
  for (int n = 0; n < 3; ++n) xy.Add(0.0025, 0.0025, 0, 0);
  for (int n = 0; n < 9; ++n) xy.Add(0.0525, 0.0525, 0, 0);
  EXPECT_EQ(Occupancy(xy, 0),
            "    +0.00     +0.00 +25.00000 \n"
            "    +5.00     +5.00 +75.00000 \n");
  // Hidden cells still count in the total.
  EXPECT_EQ(Occupancy(xy, 3), "    +5.00     +5.00 +75.00000 \n");
}

TEST(Histogram, ClassesAreUpperInclusiveOnTheDecimalBounds) {
  struct Case {
    double zm;
    int k;
    const char* label;
  } cases[] = {
      {-1.0, 0, "< 0.11 m"}, {0.11, 0, "< 0.11 m"}, {0.110000001, 1, "0.12 m"},
      {0.115, 1, "0.12 m"},  {0.12, 1, "0.12 m"},   {0.3, 19, "0.30 m"},
      {0.305, 20, "0.31 m"}, {0.54, 43, "0.54 m"},  {0.5400001, 44, "> 0.54 m"},
      {7.0, 44, "> 0.54 m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeightHistogram::ClassOf(c.zm), c.k) << c.zm;
    EXPECT_STREQ(HeightHistogram::Label(HeightHistogram::ClassOf(c.zm)), c.label) << c.zm;
  }
  // The label of class k is its upper bound: no gap, no repeat.
  for (int k = 1; k <= 43; ++k) {
    char want[16];
    std::snprintf(want, sizeof want, "%.2f m", (11 + k) / 100.0);
    EXPECT_STREQ(HeightHistogram::Label(k), want);
  }
}

TEST(Histogram, FileLayout) {
  HeightHistogram h;
  for (int n = 0; n < 12; ++n) h.Add(0.05);
  for (int n = 0; n < 335; ++n) h.Add(0.3);
  const std::string text = Capture([&](std::FILE* f) { WriteHistogram(f, h); });
  EXPECT_EQ(text.substr(0, 69),
            "Height Interval                 Occurrences  Percentage\n\n    < 0.11 m");
  EXPECT_NE(text.find("\n    < 0.11 m                      12        3.46\n      0.12 m"),
            std::string::npos);
  EXPECT_NE(text.find("\n      0.30 m                     335       96.54\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 39), "\nTotal Detections                 347 \n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 45 + 1);

  // No sample at all: the file is still complete, with 0.00 everywhere.
  const std::string empty = Capture([&](std::FILE* f) { WriteHistogram(f, HeightHistogram{}); });
  EXPECT_NE(empty.find("\n    > 0.54 m                       0        0.00\n"), std::string::npos);
  EXPECT_EQ(empty.find("nan"), std::string::npos);
  EXPECT_EQ(empty.substr(empty.size() - 39), "\nTotal Detections                   0 \n");
}

}  // namespace
}  // namespace rpt::analysis
