#pragma once
// The half-centimetre bins of the analysis grids.
//
// A coordinate c lies in bin k of an axis when lower(k) <= c < lower(k) + 0.005,
// with lower(k) evaluated in floating point exactly as written below. Because
// the edges are rounded, the upper edge of one bin can lie a hair above the
// lower edge of the next (a coordinate there belongs to both) or a hair below
// it (a coordinate there belongs to neither). Both lookups report every bin
// that passes the test, in increasing order: ScanBins by testing all of them,
// FindBins by testing only the computed candidate and its two neighbours. They
// agree for every coordinate; FindBins is the one the analysis uses.

#include <algorithm>

namespace rpt::analysis {

enum class Axis {
  kHeight,  // 91 bins, lower edge 0.1 + k / 200, covers 0.100 .. 0.555 m
  kRadius,  // 19 bins, lower edge k / 200, covers 0.000 .. 0.095 m
  kXY,      // 39 bins, lower edge k / 200 - 0.095, covers -0.095 .. 0.100 m
};

inline constexpr int kHeightBins = 91;
inline constexpr int kRadiusBins = 19;
inline constexpr int kXYBins = 39;
inline constexpr double kBinWidth = 0.005;

constexpr int BinCount(Axis axis) {
  return axis == Axis::kHeight ? kHeightBins : axis == Axis::kRadius ? kRadiusBins : kXYBins;
}

// The documented lower edge of bin k, in metres.
inline double LowerEdge(Axis axis, int k) {
  switch (axis) {
    case Axis::kHeight:
      return 0.1 + k / 200.0;
    case Axis::kRadius:
      return k / 200.0;
    case Axis::kXY:
      break;
  }
  return k / 200.0 - 0.095;
}

inline bool InBin(Axis axis, int k, double c) {
  const double lower = LowerEdge(axis, k);
  return lower <= c && c < lower + kBinWidth;
}

// The bins holding one coordinate: none, one, or (on a rounded edge) two.
struct BinHits {
  int n = 0;
  int k[3] = {0, 0, 0};
};

// Tests every bin in increasing order (the reference lookup).
BinHits ScanBins(Axis axis, double c);

// The edges of every bin of an axis, each formed once by the same
// expressions as LowerEdge and InBin (so the same doubles): a lookup then
// divides nothing.
struct BinEdges {
  double lower[kHeightBins];
  double upper[kHeightBins];
};

constexpr BinEdges MakeBinEdges(Axis axis) {
  BinEdges e{};
  const int bins = BinCount(axis);
  for (int k = 0; k < bins; ++k) {
    const double lower = axis == Axis::kHeight   ? 0.1 + k / 200.0
                         : axis == Axis::kRadius ? k / 200.0
                                                 : k / 200.0 - 0.095;
    e.lower[k] = lower;
    e.upper[k] = lower + kBinWidth;
  }
  return e;
}

inline constexpr BinEdges kBinEdges[3] = {MakeBinEdges(Axis::kHeight), MakeBinEdges(Axis::kRadius),
                                          MakeBinEdges(Axis::kXY)};

// Computes the candidate bin from c and tests it and its neighbours; the same
// result as ScanBins.
inline BinHits FindBins(Axis axis, double c) {
  BinHits hits;
  const int bins = BinCount(axis);
  const double origin = axis == Axis::kHeight ? 0.1 : axis == Axis::kRadius ? 0.0 : -0.095;
  const double t = (c - origin) * 200.0;
  // Also false for NaN: such a coordinate lies in no bin.
  if (!(t > -2.0 && t < bins + 2.0)) return hits;
  const int k0 = static_cast<int>(t + 2.0) - 2;  // floor(t) for t > -2
  const BinEdges& e = kBinEdges[static_cast<int>(axis)];
  for (int k = std::max(k0 - 1, 0); k <= std::min(k0 + 1, bins - 1); ++k) {
    if (e.lower[k] <= c && c < e.upper[k]) hits.k[hits.n++] = k;
  }
  return hits;
}

}  // namespace rpt::analysis
