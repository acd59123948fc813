#pragma once
// The calibration map ("SimRelativeCounts.txt") held in memory, and the map
// search: the map position whose simulated relative counts s differ least from
// the measured ones m, the misfit being
//     sum over detectors i = 1..12, in that order, of (m_i - s_i)^2 / m_i
// in double precision. Records are taken in file order and a record replaces
// the best only when its misfit is strictly smaller, so among equal misfits
// the first record in the file wins, and nothing wins unless its misfit is
// below the starting bound (100000 offline, 10000 online).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rpt::reconstruction {

using Counts12 = std::array<double, 12>;

inline constexpr double kOfflineMisfitBound = 100000.0;
inline constexpr double kOnlineMisfitBound = 10000.0;

struct MapMatch {
  long index = -1;      // record number from 0 in file order; -1: none below the bound
  double misfit = 0.0;  // that record's misfit
};

// Records in structure-of-arrays form, padded so that every block of
// kBlockRecords is complete (padding is never a candidate).
class SimMap {
 public:
  static constexpr int kBlockRecords = 8;

  // Reads the map file; throws rpt::Error naming the file and line.
  static SimMap Load(const std::string& path);
  // From records already in memory (tests, benchmarks).
  void Add(double x, double y, double z, const Counts12& s);

  long size() const { return count_; }
  double x(long i) const { return x_[i]; }
  double y(long i) const { return y_[i]; }
  double z(long i) const { return z_[i]; }
  double s(int detector, long i) const { return s_[detector][i]; }
  const double* column(int detector) const { return s_[detector].data(); }
  long padded_size() const { return static_cast<long>(x_.size()); }

 private:
  std::vector<double> x_, y_, z_;
  std::array<std::vector<double>, 12> s_;
  long count_ = 0;
};

// The misfit of one record, in the documented order.
double Misfit(const Counts12& m, const SimMap& map, long index);

// The search exactly as written: reads the map file anew and scans it record
// by record. Slow; kept as the reference the fast search is checked against.
MapMatch LiteralMapSearch(const std::string& map_path, const Counts12& m, double bound);

// A full scan of the map in memory, in file order, every term of every record.
MapMatch ScanMap(const SimMap& map, const Counts12& m, double bound);

// The fast search. It returns exactly the record the full scan returns: the
// smallest misfit, and among equal misfits the smallest index. It starts from
// a good bound (the best record of the previous search, which is usually close
// for consecutive samples), discards whole groups and blocks of records whose
// lower bound (from the per-detector range of s over the block, with a safety
// margin far above the rounding error of the misfit) exceeds the best misfit
// so far, and evaluates the remaining blocks exactly, several records at a
// time, each record's terms summed in detector order as the full scan sums
// them. Ties are settled by file index, so neither the arrangement of the
// records nor the order in which blocks are visited can change the result.
// Measured counts that are not all positive and finite fall back to the full
// scan, which is then the definition. The map must outlive the searcher.
class MapSearcher {
 public:
  explicit MapSearcher(const SimMap& map);
  MapMatch Find(const Counts12& m, double bound);

 private:
  static constexpr int kBlock = SimMap::kBlockRecords;
  static constexpr int kGroupBlocks = 32;  // blocks per group (two-level bounds)
  void Arrange();
  void BuildBounds();

  const SimMap& map_;
  // The records rearranged so that each block and each group holds records
  // of similar relative counts (a median split on the detector with the
  // widest spread, repeated), which keeps the ranges, and so the bounds,
  // tight. order_[p] is the file index of the record at position p (-1 for
  // padding); ties are still settled by file index.
  std::vector<long> order_;
  std::array<std::vector<double>, 12> cols_;
  long blocks_ = 0;
  long groups_ = 0;
  // Per detector, the range of s over each block and over each group of blocks.
  std::array<std::vector<double>, 12> block_lo_, block_hi_, group_lo_, group_hi_;
  long hint_ = -1;
  std::vector<double> group_lb_, block_lb_;
  std::vector<std::pair<double, long>> candidates_;
};

}  // namespace rpt::reconstruction
