#include "reconstruction/sim_map.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "util/c_locale.h"
#include "util/physical_limits.h"
#include "util/target_clones.h"
#include "util/text_table.h"

namespace rpt::reconstruction {
namespace {

constexpr int kMapFields = 15;
constexpr const char* kMapWhat = "a calibration map: X, Y, Z and twelve relative-count titles";

// A block is discarded only when its lower bound exceeds the best misfit by
// this relative margin. The bound and the misfit each carry a rounding error
// of a few units in the 16th digit; the margin is seven orders above it, so a
// discarded record's misfit, as the full scan computes it, is strictly larger
// than the best one and could not even tie.
constexpr double kPruneMargin = 1.0 + 1e-9;

// Replaces (best, best_index) when the candidate comes first in the order
// (misfit, index). best_index -1 means "nothing yet": then only a strictly
// smaller misfit wins, exactly like the file-order scan from the bound.
inline void Offer(double misfit, long index, double* best, long* best_index) {
  if (misfit < *best || (misfit == *best && index < *best_index)) {
    *best = misfit;
    *best_index = index;
  }
}

bool AllPositiveFinite(const Counts12& m) {
  for (double v : m) {
    if (!(v > 0.0) || !std::isfinite(v)) return false;
  }
  return true;
}

// The exact misfit of kBlockRecords consecutive records, term by term in
// detector order for every record: lane-wise arithmetic gives each record
// exactly the sum the scalar loop gives.
RPT_TARGET_CLONES void BlockMisfits(const std::array<std::vector<double>, 12>& cols,
                                    const Counts12& m, long base, double* out) {
  constexpr int n = SimMap::kBlockRecords;
  double acc[n];
  for (int r = 0; r < n; ++r) acc[r] = 0.0;
  for (int i = 0; i < 12; ++i) {
    const double mi = m[i];
    const double* s = cols[i].data() + base;
    for (int r = 0; r < n; ++r) {
      const double d = mi - s[r];
      acc[r] += d * d / mi;
    }
  }
  for (int r = 0; r < n; ++r) out[r] = acc[r];
}

// Lower bounds of the misfit over boxes: for every box b,
//   sum_i dist(m_i, [lo_i[b], hi_i[b]])^2 / m_i.
// The distance is max(lo - m, 0) + max(m - hi, 0) (at most one is non-zero
// for a non-empty range), each max written as (v + |v|) / 2, which is exact
// and free of branches, so the loop runs several boxes at a time.
RPT_TARGET_CLONES void BoxBounds(const Counts12& m, const std::array<std::vector<double>, 12>& lo,
                                 const std::array<std::vector<double>, 12>& hi, long first,
                                 long count, double* __restrict out) {
  for (long b = 0; b < count; ++b) out[b] = 0.0;
  for (int i = 0; i < 12; ++i) {
    const double mi = m[i];
    const double w = 1.0 / mi;
    const double* __restrict l = lo[i].data() + first;
    const double* __restrict h = hi[i].data() + first;
    for (long b = 0; b < count; ++b) {
      const double below = l[b] - mi;
      const double above = mi - h[b];
      const double pb = (below + std::fabs(below)) * 0.5;
      const double pa = (above + std::fabs(above)) * 0.5;
      out[b] += (pb * pb + pa * pa) * w;
    }
  }
}

}  // namespace

SimMap SimMap::Load(const std::string& path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in(path);
  in.SkipHeaderLine(kMapFields, kMapWhat);
  struct Record {
    double x, y, z;
    Counts12 s;
  };
  const std::vector<Record> records =
      rpt::ReadLinesInParallel<Record>(in, [](rpt::TextTable& piece, std::vector<Record>* out) {
        std::vector<std::string_view> w;
        while (piece.NextRecord(&w, kMapFields)) {
          Record& r = out->emplace_back();
          r.x = piece.Double(w[0], "X", -kMaxCoordinateM, kMaxCoordinateM);
          r.y = piece.Double(w[1], "Y", -kMaxCoordinateM, kMaxCoordinateM);
          r.z = piece.Double(w[2], "Z", -kMaxCoordinateM, kMaxCoordinateM);
          for (int i = 0; i < 12; ++i) {
            r.s[i] = piece.Double(w[3 + i], "relative count", 0.0, kNoUpperLimit);
          }
        }
      });
  SimMap map;
  for (const Record& r : records) map.Add(r.x, r.y, r.z, r.s);
  return map;
}

void SimMap::Add(double x, double y, double z, const Counts12& s) {
  // Keep the arrays padded to whole blocks; padding is NaN, whose misfit is
  // never smaller than anything.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (count_ == padded_size()) {
    const long grown = padded_size() + kBlockRecords;
    x_.resize(grown, nan);
    y_.resize(grown, nan);
    z_.resize(grown, nan);
    for (auto& c : s_) c.resize(grown, nan);
  }
  x_[count_] = x;
  y_[count_] = y;
  z_[count_] = z;
  for (int i = 0; i < 12; ++i) s_[i][count_] = s[i];
  ++count_;
}

double Misfit(const Counts12& m, const SimMap& map, long index) {
  double sum = 0.0;
  for (int i = 0; i < 12; ++i) {
    const double d = m[i] - map.s(i, index);
    sum += d * d / m[i];
  }
  return sum;
}

MapMatch LiteralMapSearch(const std::string& map_path, const Counts12& m, double bound) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in(map_path);
  in.SkipHeaderLine(kMapFields, kMapWhat);
  MapMatch best;
  best.misfit = bound;
  std::vector<std::string_view> w;
  for (long index = 0; in.NextRecord(&w, kMapFields); ++index) {
    for (int k = 0; k < 3; ++k) in.Double(w[k], "coordinate", -kMaxCoordinateM, kMaxCoordinateM);
    double sum = 0.0;
    for (int i = 0; i < 12; ++i) {
      const double d = m[i] - in.Double(w[3 + i], "relative count", 0.0, kNoUpperLimit);
      sum += d * d / m[i];
    }
    if (sum < best.misfit) {
      best.misfit = sum;
      best.index = index;
    }
  }
  if (best.index < 0) best.misfit = 0.0;
  return best;
}

MapMatch ScanMap(const SimMap& map, const Counts12& m, double bound) {
  MapMatch best;
  best.misfit = bound;
  for (long r = 0; r < map.size(); ++r) {
    const double sum = Misfit(m, map, r);
    if (sum < best.misfit) {
      best.misfit = sum;
      best.index = r;
    }
  }
  if (best.index < 0) best.misfit = 0.0;
  return best;
}

MapSearcher::MapSearcher(const SimMap& map) : map_(map) {
  Arrange();
  BuildBounds();
}

void MapSearcher::Arrange() {
  const long n = map_.size();
  std::vector<long> order(n);
  for (long r = 0; r < n; ++r) order[r] = r;
  // Split [begin, end) at a multiple of the group size while it spans more
  // than one group, then at a multiple of the block size, so every block and
  // every group is one cell of the split.
  const long group = static_cast<long>(kBlock) * kGroupBlocks;
  auto split = [&](auto&& self, long begin, long end) -> void {
    const long size = end - begin;
    if (size <= kBlock) return;
    const long unit = size > group ? group : kBlock;
    const long left = std::min(size - 1, (size / 2 + unit - 1) / unit * unit);
    int widest = 0;
    double spread = -1;
    for (int i = 0; i < 12; ++i) {
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      for (long p = begin; p < end; ++p) {
        const double v = map_.s(i, order[p]);
        if (std::isfinite(v)) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      }
      if (hi - lo > spread) {
        spread = hi - lo;
        widest = i;
      }
    }
    // Records that are not finite sort last: they are never chosen anyway.
    auto key = [&](long r) {
      const double v = map_.s(widest, r);
      return std::isfinite(v) ? v : std::numeric_limits<double>::infinity();
    };
    std::nth_element(
        order.begin() + begin, order.begin() + begin + left, order.begin() + end,
        [&](long a, long b) { return key(a) < key(b) || (key(a) == key(b) && a < b); });
    self(self, begin, begin + left);
    self(self, begin + left, end);
  };
  split(split, 0, n);

  const long padded = (n + kBlock - 1) / kBlock * kBlock;
  order_.assign(padded, -1);
  std::copy(order.begin(), order.end(), order_.begin());
  for (int i = 0; i < 12; ++i) {
    cols_[i].assign(padded, std::numeric_limits<double>::quiet_NaN());
    for (long p = 0; p < n; ++p) cols_[i][p] = map_.s(i, order_[p]);
  }
}

void MapSearcher::BuildBounds() {
  const double inf = std::numeric_limits<double>::infinity();
  blocks_ = static_cast<long>(order_.size()) / kBlock;
  groups_ = (blocks_ + kGroupBlocks - 1) / kGroupBlocks;
  for (int i = 0; i < 12; ++i) {
    // Records with a value that is not finite have a misfit that is not
    // finite either and can never be chosen; they stay out of the ranges.
    // A block without any finite value gets an empty range (bound +inf).
    block_lo_[i].assign(groups_ * kGroupBlocks, inf);
    block_hi_[i].assign(groups_ * kGroupBlocks, -inf);
    group_lo_[i].assign(groups_, inf);
    group_hi_[i].assign(groups_, -inf);
    for (long p = 0; p < static_cast<long>(order_.size()); ++p) {
      const double v = cols_[i][p];
      if (!std::isfinite(v)) continue;
      const long b = p / kBlock;
      block_lo_[i][b] = std::min(block_lo_[i][b], v);
      block_hi_[i][b] = std::max(block_hi_[i][b], v);
      const long g = b / kGroupBlocks;
      group_lo_[i][g] = std::min(group_lo_[i][g], v);
      group_hi_[i][g] = std::max(group_hi_[i][g], v);
    }
  }
  group_lb_.resize(groups_);
  block_lb_.resize(kGroupBlocks);
}

MapMatch MapSearcher::Find(const Counts12& m, double bound) {
  if (!AllPositiveFinite(m)) {
    // Zero, negative or undefined shares: terms may be negative or not
    // numbers, so no bound holds; the full scan is the definition.
    MapMatch r = ScanMap(map_, m, bound);
    hint_ = r.index;
    return r;
  }
  double best = bound;
  long best_index = -1;
  if (hint_ >= 0 && hint_ < map_.size()) {
    const double h = Misfit(m, map_, hint_);
    if (h < bound) {
      best = h;
      best_index = hint_;
    }
  }

  BoxBounds(m, group_lo_, group_hi_, 0, groups_, group_lb_.data());
  candidates_.clear();
  for (long g = 0; g < groups_; ++g) {
    if (!(group_lb_[g] > best * kPruneMargin)) candidates_.emplace_back(group_lb_[g], g);
  }
  // Most promising groups first, so the bound tightens early.
  std::sort(candidates_.begin(), candidates_.end());
  double misfit[kBlock];
  for (const auto& [lb, g] : candidates_) {
    if (lb > best * kPruneMargin) break;
    const long first_block = g * kGroupBlocks;
    const long count = std::min<long>(kGroupBlocks, blocks_ - first_block);
    BoxBounds(m, block_lo_, block_hi_, first_block, count, block_lb_.data());
    for (long k = 0; k < count; ++k) {
      if (block_lb_[k] > best * kPruneMargin) continue;
      const long base = (first_block + k) * kBlock;
      BlockMisfits(cols_, m, base, misfit);
      for (int r = 0; r < kBlock; ++r) {
        if (order_[base + r] >= 0) Offer(misfit[r], order_[base + r], &best, &best_index);
      }
    }
  }
  hint_ = best_index;
  MapMatch result;
  result.index = best_index;
  result.misfit = best_index >= 0 ? best : 0.0;
  return result;
}

}  // namespace rpt::reconstruction
