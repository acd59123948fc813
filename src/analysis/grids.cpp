/*
 * Sorts velocity samples into two-dimensional cells and height classes, in two passes. Pass 1 adds
 * counts and velocity sums; pass 2 adds squared deviations from the means those sums give, so it
 * must follow a finished pass 1 over the same samples. The Route functions test the slab limits,
 * look up the bins and hand them to AddAt, the RouteDeviation functions to AddDeviationAt. The
 * flag means_ready_ links the passes: AddAt and Clear lower it, FormMeans raises it.
 */
#include "analysis/grids.h"

#include <algorithm>
#include <cmath>

namespace rpt::analysis {

namespace {

inline BinHits Lookup(Axis axis, double c, BinLookup lookup) {
  return lookup == BinLookup::kDirect ? FindBins(axis, c) : ScanBins(axis, c);
}

// The class bounds, each the value of its own decimal literal.
constexpr double kClassBounds[HeightHistogram::kClasses - 1] = {
    0.11, 0.12, 0.13, 0.14, 0.15, 0.16, 0.17, 0.18, 0.19, 0.20, 0.21, 0.22, 0.23, 0.24, 0.25,
    0.26, 0.27, 0.28, 0.29, 0.30, 0.31, 0.32, 0.33, 0.34, 0.35, 0.36, 0.37, 0.38, 0.39, 0.40,
    0.41, 0.42, 0.43, 0.44, 0.45, 0.46, 0.47, 0.48, 0.49, 0.50, 0.51, 0.52, 0.53, 0.54};

// Label k shows the upper bound kClassBounds[k], except the last, which has no bound above it; the
// two tables must stay in step.
constexpr const char* kClassLabels[HeightHistogram::kClasses] = {
    "< 0.11 m", "0.12 m", "0.13 m", "0.14 m", "0.15 m", "0.16 m", "0.17 m", "0.18 m", "0.19 m",
    "0.20 m",   "0.21 m", "0.22 m", "0.23 m", "0.24 m", "0.25 m", "0.26 m", "0.27 m", "0.28 m",
    "0.29 m",   "0.30 m", "0.31 m", "0.32 m", "0.33 m", "0.34 m", "0.35 m", "0.36 m", "0.37 m",
    "0.38 m",   "0.39 m", "0.40 m", "0.41 m", "0.42 m", "0.43 m", "0.44 m", "0.45 m", "0.46 m",
    "0.47 m",   "0.48 m", "0.49 m", "0.50 m", "0.51 m", "0.52 m", "0.53 m", "0.54 m", "> 0.54 m"};

}  // namespace

Grid::Grid(Axis a, Axis b) : a_(a), b_(b), na_(BinCount(a)), nb_(BinCount(b)) {
  // The cast makes this a std::size_t product. Cell (j, i) sits at j * nb_ + i in each array
  // below.
  const std::size_t cells = static_cast<std::size_t>(na_) * nb_;
  count_.assign(cells, 0);
  sum3_.assign(cells, 0.0);
  sum4_.assign(cells, 0.0);
  sd3_.assign(cells, 0.0);
  sd4_.assign(cells, 0.0);
  mean3_.assign(cells, 0.0);
  mean4_.assign(cells, 0.0);
}

void Grid::Clear() {
  std::fill(count_.begin(), count_.end(), 0);
  std::fill(sum3_.begin(), sum3_.end(), 0.0);
  std::fill(sum4_.begin(), sum4_.end(), 0.0);
  std::fill(sd3_.begin(), sd3_.end(), 0.0);
  std::fill(sd4_.begin(), sd4_.end(), 0.0);
  // The means keep their old values: with the flag lowered, FormMeans overwrites them all before
  // the next deviation is taken.
  means_ready_ = false;
}

void Grid::Add(double a, double b, double v3, double v4, BinLookup lookup) {
  const BinHits hb = Lookup(b_, b, lookup);
  if (hb.n == 0) return;
  AddAt(Lookup(a_, a, lookup), hb, v3, v4);
}

void Grid::AddAt(const BinHits& ha, const BinHits& hb, double v3, double v4) {
  // New sums make means formed earlier stale, so the next deviation has to form them again.
  means_ready_ = false;
  for (int bi = 0; bi < hb.n; ++bi) {
    for (int aj = 0; aj < ha.n; ++aj) {
      // A sample on a shared edge of both axes has two bins in each, so it is counted once in each
      // of 2 x 2 = 4 cells.
      const int c = Index(ha.k[aj], hb.k[bi]);
      sum3_[c] += v3;
      sum4_[c] += v4;
      count_[c] += 1;
    }
  }
}

bool Grid::AddDeviation(double a, double b, double v3, double v4, BinLookup lookup) {
  const BinHits hb = Lookup(b_, b, lookup);
  if (hb.n == 0) return true;
  return AddDeviationAt(Lookup(a_, a, lookup), hb, v3, v4);
}

bool Grid::AddDeviationAt(const BinHits& ha, const BinHits& hb, double v3, double v4) {
  if (!means_ready_) FormMeans();
  // Every cell is tested before one is changed. A single loop could add to the first cell and then
  // fail on the second, leaving part of a sample behind.
  for (int bi = 0; bi < hb.n; ++bi) {
    for (int aj = 0; aj < ha.n; ++aj) {
      if (count_[Index(ha.k[aj], hb.k[bi])] == 0) return false;
    }
  }
  for (int bi = 0; bi < hb.n; ++bi) {
    for (int aj = 0; aj < ha.n; ++aj) {
      const int c = Index(ha.k[aj], hb.k[bi]);
      sd3_[c] += std::pow(v3 - mean3_[c], 2.0);
      sd4_[c] += std::pow(v4 - mean4_[c], 2.0);
    }
  }
  return true;
}

void Grid::FormMeans() {
  for (std::size_t c = 0; c < count_.size(); ++c) {
    const double n = static_cast<double>(count_[c]);
    // An empty cell gets 0 instead of 0 / 0. The value never reaches a deviation, as
    // AddDeviationAt refuses such cells.
    mean3_[c] = count_[c] > 0 ? sum3_[c] / n : 0.0;
    mean4_[c] = count_[c] > 0 ? sum4_[c] / n : 0.0;
  }
  means_ready_ = true;
}

std::int64_t Grid::Total() const {
  std::int64_t total = 0;
  for (std::int64_t c : count_) total += c;
  return total;
}

// A binary search finds the first bound not below zm. For 0.115 that is 0.12 at index 1, class
// "0.12 m"; 0.11 itself gives class 0; above 0.54 the search runs off the end and gives 44.
int HeightHistogram::ClassOf(double zm) {
  // The number of bounds strictly below zm: upper-inclusive classes.
  return static_cast<int>(std::lower_bound(std::begin(kClassBounds), std::end(kClassBounds), zm) -
                          std::begin(kClassBounds));
}

// k must lie in 0 to 44, the range ClassOf returns.
const char* HeightHistogram::Label(int k) { return kClassLabels[k]; }

std::int64_t HeightHistogram::Total() const {
  std::int64_t total = 0;
  for (std::int64_t c : counts_) total += c;
  return total;
}

void AnalysisGrids::Clear() {
  rz.Clear();
  xz.Clear();
  yz.Clear();
  xy.Clear();
  histogram.Clear();
}

void AnalysisGrids::Route(const SegmentSample& s, const AnalysisParams& p, BinLookup lookup) {
  RouteFirstHalf(s, p, lookup);
  RouteSecondHalf(s, p, lookup);
}

void AnalysisGrids::RouteFirstHalf(const SegmentSample& s, const AnalysisParams& p,
                                   BinLookup lookup) {
  const BinHits z = Lookup(Axis::kHeight, s.zm, lookup);
  // Height is the second axis of both grids here, so without a height bin neither can take the
  // sample.
  if (z.n == 0) return;
  rz.AddAt(Lookup(Axis::kRadius, s.rm, lookup), z, s.vz, s.vr);
  if (p.y_min < s.ym && s.ym < p.y_max) xz.AddAt(Lookup(Axis::kXY, s.xm, lookup), z, s.vz, s.vx);
}

void AnalysisGrids::RouteSecondHalf(const SegmentSample& s, const AnalysisParams& p,
                                    BinLookup lookup) {
  const bool in_yz = p.x_min < s.xm && s.xm < p.x_max;
  const bool in_xy = p.z_min < s.zm && s.zm < p.z_max;
  // y is the first axis of Y-Z and the second of X-Y, so one lookup serves both and is skipped
  // when neither wants the sample.
  if (in_yz || in_xy) {
    const BinHits y = Lookup(Axis::kXY, s.ym, lookup);
    if (in_yz) {
      const BinHits z = Lookup(Axis::kHeight, s.zm, lookup);
      if (z.n > 0) yz.AddAt(y, z, s.vz, s.vy);
    }
    if (in_xy && y.n > 0) xy.AddAt(Lookup(Axis::kXY, s.xm, lookup), y, s.vx, s.vy);
  }
  histogram.Add(s.zm);
}

bool AnalysisGrids::RouteDeviation(const SegmentSample& s, const AnalysisParams& p,
                                   BinLookup lookup) {
  // Both halves run before their results are joined; a direct && would skip the Y-Z grid once the
  // first half had failed.
  const bool first = RouteDeviationFirstHalf(s, p, lookup);
  const bool second = RouteDeviationSecondHalf(s, p, lookup);
  return first && second;
}

bool AnalysisGrids::RouteDeviationFirstHalf(const SegmentSample& s, const AnalysisParams& p,
                                            BinLookup lookup) {
  const BinHits z = Lookup(Axis::kHeight, s.zm, lookup);
  if (z.n == 0) return true;
  bool ok = rz.AddDeviationAt(Lookup(Axis::kRadius, s.rm, lookup), z, s.vz, s.vr);
  if (p.y_min < s.ym && s.ym < p.y_max) {
    ok &= xz.AddDeviationAt(Lookup(Axis::kXY, s.xm, lookup), z, s.vz, s.vx);
  }
  return ok;
}

bool AnalysisGrids::RouteDeviationSecondHalf(const SegmentSample& s, const AnalysisParams& p,
                                             BinLookup lookup) {
  // X-Y has no deviation pass, so only the Y-Z slab matters in this half.
  if (!(p.x_min < s.xm && s.xm < p.x_max)) return true;
  const BinHits z = Lookup(Axis::kHeight, s.zm, lookup);
  if (z.n == 0) return true;
  return yz.AddDeviationAt(Lookup(Axis::kXY, s.ym, lookup), z, s.vz, s.vy);
}

}  // namespace rpt::analysis
