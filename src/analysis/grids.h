#pragma once
// The Eulerian grids of the trajectory analysis and the height histogram.
//
// A grid crosses a horizontal axis a (first index j) with a second axis b
// (second index i). Every entry takes (a, b, v3, v4), the velocity along b
// third and the velocity along a fourth -- except the X-Y grid, which is fed
// (x, y, vx, vy). Cells hold counts and sums, never means: a mean is formed
// when it is written, and the deviation pass divides the same sums by the
// same counts. A coordinate on a rounded bin edge that lies in two bins adds
// to both cells, one outside every bin adds to none (see bins.h).

#include <array>
#include <cstdint>
#include <vector>

#include "analysis/bins.h"
#include "analysis/segments.h"

namespace rpt::analysis {

enum class BinLookup { kDirect, kScan };

class Grid {
 public:
  Grid(Axis a, Axis b);

  Axis a_axis() const { return a_; }
  Axis b_axis() const { return b_; }
  int na() const { return na_; }
  int nb() const { return nb_; }

  void Clear();
  // Pass 1: count the sample and add its velocities to every cell holding it.
  void Add(double a, double b, double v3, double v4, BinLookup lookup = BinLookup::kDirect);
  // Pass 2: add the squared deviations from the cell means. Returns false if
  // a cell that holds the sample has no pass-1 count (the input changed
  // between the passes); nothing is added then.
  bool AddDeviation(double a, double b, double v3, double v4,
                    BinLookup lookup = BinLookup::kDirect);
  // The same with the bins already looked up (a sample's coordinates serve
  // several grids, so the caller looks each up once).
  void AddAt(const BinHits& ha, const BinHits& hb, double v3, double v4);
  bool AddDeviationAt(const BinHits& ha, const BinHits& hb, double v3, double v4);
  // Forms the cell means the deviations are taken from (AddDeviationAt does
  // it at its first call): before several threads add deviations to disjoint
  // cells of one grid.
  void FormMeans();

  int Index(int j, int i) const { return j * nb_ + i; }
  std::int64_t count(int j, int i) const { return count_[Index(j, i)]; }
  double sum3(int j, int i) const { return sum3_[Index(j, i)]; }
  double sum4(int j, int i) const { return sum4_[Index(j, i)]; }
  double sd3(int j, int i) const { return sd3_[Index(j, i)]; }
  double sd4(int j, int i) const { return sd4_[Index(j, i)]; }
  // Sum of the counts of every cell.
  std::int64_t Total() const;

 private:
  Axis a_, b_;
  int na_, nb_;
  std::vector<std::int64_t> count_;
  std::vector<double> sum3_, sum4_, sd3_, sd4_;
  // sum / count per cell, formed once for the deviation pass; exactly the
  // quotient a fresh division gives.
  std::vector<double> mean3_, mean4_;
  bool means_ready_ = false;
};

// 45 height classes of the midpoint height: "< 0.11 m", "0.12 m" .. "0.54 m",
// "> 0.54 m", each lower-exclusive and upper-inclusive, bounded by the
// decimal constants 0.11 .. 0.54 as written.
class HeightHistogram {
 public:
  static constexpr int kClasses = 45;
  static int ClassOf(double zm);
  static const char* Label(int k);

  void Clear() { counts_.fill(0); }
  void Add(double zm) { ++counts_[ClassOf(zm)]; }
  std::int64_t count(int k) const { return counts_[k]; }
  std::int64_t Total() const;

 private:
  std::array<std::int64_t, kClasses> counts_{};
};

// The slabs and limits the operator sets on the results panel.
struct AnalysisParams {
  double vel_min = -1.0, vel_max = 1.0;
  int min_count = 0;                 // a cell is written only when its count is greater
  double x_min = -0.1, x_max = 0.1;  // slab feeding the Y-Z grids
  double y_min = -0.1, y_max = 0.1;  // slab feeding the X-Z grids
  double z_min = 0.0, z_max = 1.0;   // layer feeding the X-Y grid
};

// Everything one analysis run accumulates.
struct AnalysisGrids {
  Grid rz{Axis::kRadius, Axis::kHeight};
  Grid xz{Axis::kXY, Axis::kHeight};
  Grid yz{Axis::kXY, Axis::kHeight};
  Grid xy{Axis::kXY, Axis::kXY};
  HeightHistogram histogram;

  void Clear();
  // Pass 1: the four mean-velocity grids (slab bounds exclusive) and the
  // histogram (every sample).
  void Route(const SegmentSample& s, const AnalysisParams& p,
             BinLookup lookup = BinLookup::kDirect);
  // Pass 2: the three deviation grids, under the same conditions. False when
  // a sample meets a cell that pass 1 left empty.
  bool RouteDeviation(const SegmentSample& s, const AnalysisParams& p,
                      BinLookup lookup = BinLookup::kDirect);

  // Route and RouteDeviation cut into two halves that touch disjoint grids
  // (first: R-Z and X-Z; second: Y-Z, X-Y and the histogram), so that two
  // threads can each take every sample in file order and every cell still
  // adds its values in the order of the file.
  void RouteFirstHalf(const SegmentSample& s, const AnalysisParams& p, BinLookup lookup);
  void RouteSecondHalf(const SegmentSample& s, const AnalysisParams& p, BinLookup lookup);
  bool RouteDeviationFirstHalf(const SegmentSample& s, const AnalysisParams& p, BinLookup lookup);
  bool RouteDeviationSecondHalf(const SegmentSample& s, const AnalysisParams& p, BinLookup lookup);
};

}  // namespace rpt::analysis
