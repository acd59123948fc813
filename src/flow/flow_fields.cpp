#include "flow/flow_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

#include "reconstruction/response_model.h"
#include "util/error.h"
#include "util/parallel_for.h"

namespace rpt::flow {
namespace {

// A grid finer than this for the path's extent is refused (its cells would
// take hundreds of megabytes and hold next to nothing each).
constexpr double kMaxCells = 1e6;

// A sample spreads over at most this many cells along r and along z on each
// side of its own (its deviation is cut there): the cost of a sample stays
// bounded when the cells are far smaller than the position deviations.
constexpr int kMaxSpread = 12;
// Deviations beyond this many standard deviations hold no weight, nor do
// cells at the ends of a sample's spread with less than kMinShare of it.
constexpr double kSpreadSigmas = 3.0;
constexpr double kMinShare = 0.01;

// One sample: its record, its cells and its velocity in cylindrical
// components (r, theta, z). Kept small: a long run holds a million of them.
struct Sample {
  std::uint32_t record;
  std::uint32_t cell_rz, cell_rtz;  // the cells of its stated position
  // Its spread: the weights of cells ir0 .. ir0 + nr - 1 along r and iz0 ..
  // iz0 + nz - 1 along z, from spread[first] on (r's, then z's).
  std::uint32_t first;
  std::int32_t ir0, iz0;
  std::uint8_t nr, nz;
  double cs, sn;  // cos and sin of its azimuth
  double v[3];
};

struct Accumulator {
  double w = 0, sum[3] = {0, 0, 0};
  long samples = 0;
  double hard_w = 0;                 // time of the samples whose stated position is in the cell
  double q[6] = {0, 0, 0, 0, 0, 0};  // weighted products of deviations
  double noise[6] = {0, 0, 0, 0, 0, 0};
  double observed[6] = {0, 0, 0, 0, 0, 0};
  double mean[3] = {0, 0, 0};
  // The pass being walked and the passes seen.
  std::size_t last = static_cast<std::size_t>(-1);
  double pass_w = 0, pass_sum[3] = {0, 0, 0};
  long passes = 0;
  double spread[3] = {0, 0, 0};  // sum of W_j^2 (m_j - m)^2
};

constexpr int kPair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};

void ClosePass(Accumulator* a) {
  if (a->pass_w > 0) {
    for (int c = 0; c < 3; ++c) {
      const double d = a->pass_sum[c] / a->pass_w - a->mean[c];
      a->spread[c] += a->pass_w * a->pass_w * d * d;
    }
    ++a->passes;
  }
  a->pass_w = 0;
  a->pass_sum[0] = a->pass_sum[1] = a->pass_sum[2] = 0;
}

FlowGrid MakeGrid(double cell, int nr, int sectors, int nz) {
  FlowGrid g;
  g.cell = cell;
  g.nr = nr;
  g.sectors = sectors;
  g.nz = nz;
  g.cells.resize(static_cast<std::size_t>(nr) * sectors * nz);
  return g;
}

// noise_sign: +1 where the noise adds to the true fluctuations (it is
// subtracted), -1 where the estimate fluctuates less than the truth by it (it
// is added), see flow_input.h. With an observed estimate (differenced
// positions) the variances take it, and the covariances the stated ones
// scaled as the two variances were.
void Finish(const std::vector<Accumulator>& acc, double run_time, int min_samples,
            double noise_sign, bool observed, FlowGrid* grid) {
  for (std::size_t c = 0; c < acc.size(); ++c) {
    const Accumulator& a = acc[c];
    FlowCell& out = grid->cells[c];
    out.samples = a.samples;
    out.passes = a.passes;
    out.time = a.hard_w;
    out.time_share = run_time > 0 ? 100.0 * a.hard_w / run_time : 0.0;
    if (a.samples < min_samples || !(a.w > 0)) continue;
    out.has_stats = true;
    double noise[6];
    for (int p = 0; p < 6; ++p) noise[p] = a.noise[p];
    if (observed) {
      double f[3];
      for (int p = 0; p < 3; ++p) {
        noise[p] = a.observed[p];
        f[p] = a.noise[p] > 0 ? std::max(0.0, noise[p] / a.noise[p]) : 1.0;
      }
      noise[3] *= std::sqrt(f[0] * f[1]);
      noise[4] *= std::sqrt(f[0] * f[2]);
      noise[5] *= std::sqrt(f[1] * f[2]);
    }
    double var[6];
    for (int p = 0; p < 6; ++p) var[p] = (a.q[p] - noise_sign * noise[p]) / a.w;
    for (int i = 0; i < 3; ++i) {
      out.mean[i] = a.mean[i];
      out.sd[i] = std::sqrt(std::max(0.0, var[i]));
      out.se[i] = a.passes >= 2 ? std::sqrt(static_cast<double>(a.passes) / (a.passes - 1) *
                                            a.spread[i] / (a.w * a.w))
                                : NAN;
    }
    for (int p = 0; p < 3; ++p) out.shear[p] = var[3 + p];
    out.k = 0.5 * (out.sd[0] * out.sd[0] + out.sd[1] * out.sd[1] + out.sd[2] * out.sd[2]);
  }
}

// The standard normal distribution function, from a table: linear
// interpolation on steps of 1/1024 between -6 and 6 errs by less than 1e-7,
// far below what a share of a cell needs, at a fraction of the error
// function's cost (a million samples take several of each).
double NormalCdf(double x) {
  constexpr int kPerUnit = 1024, kHalf = 6 * kPerUnit;
  static const std::vector<double> table = [] {
    std::vector<double> t(2 * kHalf + 2);
    for (int k = 0; k <= 2 * kHalf + 1; ++k)
      t[k] = 0.5 * std::erfc(-(k - kHalf) / (kPerUnit * std::numbers::sqrt2));
    return t;
  }();
  const double f = (x + 6) * kPerUnit;
  if (!(f > 0)) return 0.0;
  if (f >= 2 * kHalf) return 1.0;
  const int k = static_cast<int>(f);
  return table[k] + (f - k) * (table[k + 1] - table[k]);
}

// The weights of the cells [k cell, (k + 1) cell), k from 0 to n - 1, that a
// position at u with standard deviation s falls in: the first cell's index
// in *k0, the weights (adding up to 1) appended to *out. A deviation of 0
// (or none) puts all the weight in the position's own cell.
int SpreadWeights(double u, double s, double cell, int n, int* k0, std::vector<float>* out) {
  const int own = std::min(n - 1, std::max(0, static_cast<int>(u / cell)));
  if (!(s > 0) || !std::isfinite(s)) {
    *k0 = own;
    out->push_back(1.0f);
    return 1;
  }
  const int lo =
      std::max({0, own - kMaxSpread, static_cast<int>(std::floor((u - kSpreadSigmas * s) / cell))});
  const int hi = std::min(
      {n - 1, own + kMaxSpread, static_cast<int>(std::floor((u + kSpreadSigmas * s) / cell))});
  const double scale = 1 / s;
  double total = 0;
  const std::size_t start = out->size();
  double below = NormalCdf((lo * cell - u) * scale);  // P(U < lo cell)
  for (int k = lo; k <= hi; ++k) {
    const double upto = NormalCdf(((k + 1) * cell - u) * scale);
    const double w = upto - below;
    below = upto;
    out->push_back(static_cast<float>(w));
    total += w;
  }
  // The outer cells holding less than kMinShare each are left out.
  std::size_t first = start, last = out->size();
  while (first + 1 < last && (*out)[first] < kMinShare * total) total -= (*out)[first++];
  while (last - 1 > first && (*out)[last - 1] < kMinShare * total) total -= (*out)[--last];
  if (!(total > 0)) {
    out->resize(start);
    *k0 = own;
    out->push_back(1.0f);
    return 1;
  }
  const int count = static_cast<int>(last - first);
  for (int k = 0; k < count; ++k) (*out)[start + k] = static_cast<float>((*out)[first + k] / total);
  out->resize(start + count);
  *k0 = lo + static_cast<int>(first - start);
  return count;
}

double NoiseSign(const FlowInput& in) { return in.noise_is_posterior ? -1.0 : 1.0; }

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  const std::size_t m = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + m, v.end());
  const double upper = v[m];
  if (v.size() % 2 == 1) return upper;
  const double lower = *std::max_element(v.begin(), v.begin() + m);
  return 0.5 * (lower + upper);
}

// 1, 2 or 5 times a power of ten, at least `raw`.
double NiceStep(double raw) {
  const double e = std::pow(10.0, std::floor(std::log10(raw)));
  const double b = raw / e;
  return (b <= 1 ? 1 : b <= 2 ? 2 : b <= 5 ? 5 : 10) * e;
}

Lagrangian ComputeLagrangian(const FlowInput& in, const std::vector<double>& w,
                             const FlowOptions& o) {
  Lagrangian L;
  L.wall_distance = o.wall_distance;
  std::vector<std::size_t> known;
  known.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in.has_position[i]) known.push_back(i);
  }
  std::vector<double> heights(known.size());
  for (std::size_t k = 0; k < known.size(); ++k) heights[k] = in.z[known[k]];
  L.plane_height = std::isnan(o.plane_height) ? Median(heights) : o.plane_height;

  std::vector<double> second;
  second.reserve(in.size());
  for (std::size_t i = 1; i + 1 < in.size(); ++i) {
    if (in.has_position[i - 1] && in.has_position[i] && in.has_position[i + 1])
      second.push_back(std::abs(in.z[i + 1] - 2 * in.z[i] + in.z[i - 1]));
  }
  L.band = second.empty() ? 0.0 : 3 * 1.4826 * Median(std::move(second)) / std::sqrt(6.0);

  const double h = L.plane_height;
  bool armed = false;
  for (std::size_t k = 0; k < known.size(); ++k) {
    const std::size_t i = known[k];
    if (k > 0 && armed) {
      const std::size_t p = known[k - 1];
      if (in.z[p] < h && in.z[i] >= h) {
        const double f = (h - in.z[p]) / (in.z[i] - in.z[p]);
        L.crossings.push_back(in.t[p] + f * (in.t[i] - in.t[p]));
        armed = false;
      }
    }
    if (in.z[i] < h - L.band) armed = true;
  }
  for (std::size_t c = 1; c < L.crossings.size(); ++c)
    L.circulation.push_back(L.crossings[c] - L.crossings[c - 1]);
  if (!L.circulation.empty()) {
    double s = 0;
    for (double c : L.circulation) s += c;
    L.mean = s / L.circulation.size();
    L.median = Median(L.circulation);
    const double top = *std::max_element(L.circulation.begin(), L.circulation.end());
    L.bin_width = top > 0 ? NiceStep(top / 20) : 1.0;
    L.histogram.assign(static_cast<std::size_t>(std::floor(top / L.bin_width)) + 1, 0);
    for (double c : L.circulation) {
      const auto b = std::min(L.histogram.size() - 1,
                              static_cast<std::size_t>(std::max(0.0, std::floor(c / L.bin_width))));
      ++L.histogram[b];
    }
  }

  double ws = 0, speed = 0, speed2 = 0, known_w = 0, wall_w = 0;
  double noise[3] = {0, 0, 0}, observed[3] = {0, 0, 0};
  const bool has_observed = !in.observed_x.empty();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in.has_position[i]) {
      known_w += w[i];
      const double r = std::hypot(in.x[i], in.y[i]);
      // The vessel's one wall radius function (reconstruction's grid fills the same vessel).
      if (reconstruction::ResponseModel::WallRadius(in.z[i]) - r <= o.wall_distance) wall_w += w[i];
    }
    if (!in.HasVelocity(i)) continue;
    const double v2 = in.vx[i] * in.vx[i] + in.vy[i] * in.vy[i] + in.vz[i] * in.vz[i];
    ws += w[i];
    speed += w[i] * std::sqrt(v2);
    speed2 += w[i] * v2;
    noise[0] += w[i] * in.noise_x[i];
    noise[1] += w[i] * in.noise_y[i];
    noise[2] += w[i] * in.noise_z[i];
    if (has_observed) {
      observed[0] += w[i] * in.observed_x[i];
      observed[1] += w[i] * in.observed_y[i];
      observed[2] += w[i] * in.observed_z[i];
    }
  }
  if (ws > 0) {
    for (int c = 0; c < 3; ++c) speed2 -= NoiseSign(in) * (has_observed ? observed[c] : noise[c]);
    L.mean_speed = speed / ws;
    L.rms_speed = std::sqrt(std::max(0.0, speed2 / ws));
  }
  if (known_w > 0) L.wall_share = 100.0 * wall_w / known_w;
  return L;
}

void Field(std::FILE* f, double v) {
  if (std::isnan(v)) {
    std::fputs(",", f);
  } else {
    std::fprintf(f, ",%.6g", v);
  }
}

}  // namespace

void ValidateFlowOptions(const FlowOptions& o) {
  if (!(o.cell > 0) || !std::isfinite(o.cell) || o.cell > 10)
    throw Error("--cell must be above 0 m and at most 10 m");
  if (o.sectors < 1 || o.sectors > 3600) throw Error("--sectors must be from 1 to 3600");
  if (o.min_samples < 1) throw Error("--min-samples must be at least 1");
  if (!std::isnan(o.plane_height) && !std::isfinite(o.plane_height))
    throw Error("--plane-height must be a finite height in m");
  if (!(o.wall_distance >= 0)) throw Error("the wall distance must not be negative");
}

long FlowGrid::CellsWithStats() const {
  long n = 0;
  for (const FlowCell& c : cells) n += c.has_stats ? 1 : 0;
  return n;
}

FlowResult ComputeFlow(const FlowInput& in, const FlowOptions& o) {
  ValidateFlowOptions(o);
  const std::size_t n = in.size();
  FlowResult result;
  result.records = static_cast<long>(n);
  result.run_time = n > 0 ? in.t[n - 1] - in.t[0] : 0.0;

  std::vector<double> w(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double lo = in.t[i > 0 ? i - 1 : 0], hi = in.t[i + 1 < n ? i + 1 : n - 1];
    w[i] = std::max(0.0, 0.5 * (hi - lo));
  }

  // The samples in cylindrical components, and the grids' extent. Record
  // numbers are kept in 32 bits; a longer path is refused.
  if (n > std::numeric_limits<std::uint32_t>::max())
    throw Error(in.path + ": too many records for the flow statistics");
  const double sector = 2 * std::numbers::pi / o.sectors;
  struct Place {
    double r;
    int is;
  };
  std::vector<Sample> samples;
  std::vector<Place> places;
  std::vector<int> places_is;  // the sector of each sample
  samples.reserve(n);
  places.reserve(n);
  double max_r = -1, max_z = -1;
  for (std::size_t i = 0; i < n; ++i) {
    if (!in.HasVelocity(i)) continue;
    ++result.samples;
    if (in.z[i] < 0) {
      ++result.outside;
      continue;
    }
    const double r = std::hypot(in.x[i], in.y[i]);
    const double phi = r > 0 ? std::atan2(in.y[i], in.x[i]) : 0.0;
    const double c = r > 0 ? in.x[i] / r : 1.0, sn = r > 0 ? in.y[i] / r : 0.0;
    Sample smp;
    smp.record = static_cast<std::uint32_t>(i);
    smp.cs = c;
    smp.sn = sn;
    smp.v[0] = in.vx[i] * c + in.vy[i] * sn;
    smp.v[1] = -in.vx[i] * sn + in.vy[i] * c;
    smp.v[2] = in.vz[i];
    smp.cell_rz = smp.cell_rtz = 0;  // set once the extent is known
    smp.first = 0;
    smp.ir0 = smp.iz0 = 0;
    smp.nr = smp.nz = 0;
    places.push_back({r, static_cast<int>(std::min<double>(
                             o.sectors - 1,
                             std::floor((phi < 0 ? phi + 2 * std::numbers::pi : phi) / sector)))});
    max_r = std::max(max_r, r);
    max_z = std::max(max_z, in.z[i]);
    samples.push_back(smp);
  }
  const double nr_d = samples.empty() ? 0 : std::floor(max_r / o.cell) + 1;
  const double nz_d = samples.empty() ? 0 : std::floor(max_z / o.cell) + 1;
  if (nr_d * nz_d * o.sectors > kMaxCells) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "cells of %g m over the path's extent (r up to %.3g m, z up to %.3g m) would "
                  "make %.3g cells; choose a larger --cell",
                  o.cell, max_r, max_z, nr_d * nz_d * o.sectors);
    throw Error(text);
  }
  const int nr = static_cast<int>(nr_d), nz = static_cast<int>(nz_d);
  result.rz = MakeGrid(o.cell, nr, 1, nz);
  result.rtz = MakeGrid(o.cell, nr, o.sectors, nz);
  const bool spread_known = in.sigma_x.size() == n;
  // The spreads, in two halves of the samples at once (the error function
  // takes most of the time), joined in sample order.
  std::vector<float> half_spread[2];
  ParallelOptions halves;
  halves.threads = 2;
  ParallelFor(2, halves, [&](int half) {
    const std::size_t from = half == 0 ? 0 : samples.size() / 2;
    const std::size_t to = half == 0 ? samples.size() / 2 : samples.size();
    std::vector<float>& spread = half_spread[half];
    spread.reserve((to - from) * (spread_known ? 6 : 2));
    for (std::size_t k = from; k < to; ++k) {
      Sample& smp = samples[k];
      const std::size_t i = smp.record;
      const double r = places[k].r;
      const int ir = std::min(nr - 1, static_cast<int>(r / o.cell));
      const int iz = std::min(nz - 1, static_cast<int>(in.z[i] / o.cell));
      smp.cell_rz = static_cast<std::uint32_t>(result.rz.Index(ir, 0, iz));
      smp.cell_rtz = static_cast<std::uint32_t>(result.rtz.Index(ir, places[k].is, iz));
      // The radial deviation: the horizontal one along the sample's radius.
      double sr = 0, sz = 0;
      if (spread_known) {
        sr = std::sqrt(smp.cs * smp.cs * in.sigma_x[i] * in.sigma_x[i] +
                       smp.sn * smp.sn * in.sigma_y[i] * in.sigma_y[i]);
        sz = in.sigma_z[i];
      }
      smp.first = static_cast<std::uint32_t>(spread.size());
      int r0 = 0, z0 = 0;
      smp.nr = static_cast<std::uint8_t>(SpreadWeights(r, sr, o.cell, nr, &r0, &spread));
      smp.nz = static_cast<std::uint8_t>(SpreadWeights(in.z[i], sz, o.cell, nz, &z0, &spread));
      smp.ir0 = r0;
      smp.iz0 = z0;
    }
  });
  if (half_spread[0].size() + half_spread[1].size() > std::numeric_limits<std::uint32_t>::max())
    throw Error(in.path + ": too many records for the flow statistics");
  const auto offset = static_cast<std::uint32_t>(half_spread[0].size());
  for (std::size_t k = samples.size() / 2; k < samples.size(); ++k) samples[k].first += offset;
  std::vector<float> spread = std::move(half_spread[0]);
  spread.insert(spread.end(), half_spread[1].begin(), half_spread[1].end());
  half_spread[1] = {};
  places_is.clear();
  for (const Place& p : places) places_is.push_back(p.is);
  places = {};

  // The two grids and the Lagrangian statistics are independent of each
  // other: each is one work item, its sums taken in record order whatever
  // thread runs it, so the results do not depend on the thread count.
  auto accumulate = [&](bool axisymmetric) {
    FlowGrid* grid = axisymmetric ? &result.rz : &result.rtz;
    std::vector<Accumulator> acc(grid->cells.size());
    // Calls f(cell, weight) for each cell the sample k spreads over.
    auto each = [&](std::size_t k, auto&& f) {
      const Sample& smp = samples[k];
      const int is = axisymmetric ? 0 : places_is[k];
      const float* wr = spread.data() + smp.first;
      const float* wz = wr + smp.nr;
      for (int b = 0; b < smp.nz; ++b) {
        for (int a = 0; a < smp.nr; ++a) {
          f(grid->Index(smp.ir0 + a, is, smp.iz0 + b), static_cast<double>(wr[a]) * wz[b]);
        }
      }
    };
    for (std::size_t k = 0; k < samples.size(); ++k) {
      const Sample& smp = samples[k];
      const double weight = w[smp.record];
      Accumulator& own = acc[axisymmetric ? smp.cell_rz : smp.cell_rtz];
      own.hard_w += weight;
      ++own.samples;
      each(k, [&](std::size_t cell, double share) {
        Accumulator& a = acc[cell];
        a.w += weight * share;
        for (int c = 0; c < 3; ++c) a.sum[c] += weight * share * smp.v[c];
      });
    }
    for (Accumulator& a : acc) {
      for (int c = 0; c < 3; ++c) a.mean[c] = a.w > 0 ? a.sum[c] / a.w : 0.0;
    }
    const bool observed = !in.observed_x.empty();
    for (std::size_t k = 0; k < samples.size(); ++k) {
      const Sample& smp = samples[k];
      const std::size_t i = smp.record;
      // The noise covariance in cylindrical components (rr, tt, zz, rt; the
      // companions state no covariance with z), stated and observed.
      const double cs = smp.cs, sn = smp.sn;
      auto rotate = [cs, sn](double nx, double ny, double nz, double* out) {
        out[0] = cs * cs * nx + sn * sn * ny;
        out[1] = sn * sn * nx + cs * cs * ny;
        out[2] = nz;
        out[3] = cs * sn * (ny - nx);
        out[4] = out[5] = 0.0;
      };
      double noise[6], seen[6] = {0, 0, 0, 0, 0, 0};
      rotate(in.noise_x[i], in.noise_y[i], in.noise_z[i], noise);
      if (observed) rotate(in.observed_x[i], in.observed_y[i], in.observed_z[i], seen);
      each(k, [&](std::size_t cell, double share) {
        Accumulator& a = acc[cell];
        const double weight = w[i] * share;
        double d[3];
        for (int c = 0; c < 3; ++c) d[c] = smp.v[c] - a.mean[c];
        // The products in the order of kPair.
        const double wd0 = weight * d[0], wd1 = weight * d[1], wd2 = weight * d[2];
        a.q[0] += wd0 * d[0];
        a.q[1] += wd1 * d[1];
        a.q[2] += wd2 * d[2];
        a.q[3] += wd0 * d[1];
        a.q[4] += wd0 * d[2];
        a.q[5] += wd1 * d[2];
        // The companions state no noise covariance with z (entries 4, 5).
        for (int p = 0; p < 4; ++p) a.noise[p] += weight * noise[p];
        if (observed) {
          for (int p = 0; p < 4; ++p) a.observed[p] += weight * seen[p];
        }
        // Consecutive records in one cell are one pass.
        if (a.last == static_cast<std::size_t>(-1) || a.last + 1 != i) ClosePass(&a);
        a.last = i;
        a.pass_w += weight;
        for (int c = 0; c < 3; ++c) a.pass_sum[c] += weight * smp.v[c];
      });
    }
    for (Accumulator& a : acc) ClosePass(&a);
    Finish(acc, result.run_time, o.min_samples, NoiseSign(in), observed, grid);
  };
  ParallelOptions parallel;
  parallel.threads = 2;
  ParallelFor(3, parallel, [&](int item) {
    if (item == 0) {
      result.lagrangian = ComputeLagrangian(in, w, o);
    } else {
      accumulate(item == 1);
    }
  });
  return result;
}

double CellStatistic(const FlowCell& c, int column) {
  if (column < 3) return c.mean[column];
  if (column < 6) return c.sd[column - 3];
  if (column < 9) return c.se[column - 6];
  if (column == 9) return c.k;
  return c.shear[column - 10];
}

void WriteGridCsv(const FlowGrid& g, std::FILE* f) {
  const bool theta = g.sectors > 1;
  std::fputs(theta ? "r_m,theta_deg,z_m,samples,time_share" : "r_m,z_m,samples,time_share", f);
  for (const char* name : kStatisticColumns) std::fprintf(f, ",%s", name);
  std::fputs(",passes\n", f);
  for (int iz = 0; iz < g.nz; ++iz) {
    for (int is = 0; is < g.sectors; ++is) {
      for (int ir = 0; ir < g.nr; ++ir) {
        const FlowCell& c = g.cells[g.Index(ir, is, iz)];
        if (c.samples == 0) continue;
        std::fprintf(f, "%.6g", g.RCentre(ir));
        if (theta) std::fprintf(f, ",%.6g", g.ThetaCentreDegrees(is));
        std::fprintf(f, ",%.6g,%ld,%.6g", g.ZCentre(iz), c.samples, c.time_share);
        for (int k = 0; k < static_cast<int>(std::size(kStatisticColumns)); ++k)
          Field(f, CellStatistic(c, k));
        std::fprintf(f, ",%ld\n", c.passes);
      }
    }
  }
}

void WriteLagrangianCsv(const Lagrangian& L, std::FILE* f) {
  std::fputs("quantity,value,unit,from_s,to_s\n", f);
  auto row = [f](const char* q, double v, const char* unit) {
    std::fputs(q, f);
    Field(f, v);
    std::fprintf(f, ",%s,,\n", unit);
  };
  row("plane_height", L.plane_height, "m");
  row("plane_band", L.band, "m");
  row("circulations", static_cast<double>(L.circulation.size()), "count");
  row("circulation_mean", L.mean, "s");
  row("circulation_median", L.median, "s");
  row("mean_speed", L.mean_speed, "m/s");
  row("rms_speed", L.rms_speed, "m/s");
  row("wall_distance", L.wall_distance, "m");
  row("wall_time_share", L.wall_share, "%");
  for (std::size_t b = 0; b < L.histogram.size(); ++b) {
    std::fprintf(f, "circulation_histogram,%ld,count,%.6g,%.6g\n", L.histogram[b], b * L.bin_width,
                 (b + 1) * L.bin_width);
  }
  for (std::size_t c = 0; c < L.circulation.size(); ++c) {
    std::fprintf(f, "circulation,%.6g,s,%.6g,%.6g\n", L.circulation[c], L.crossings[c],
                 L.crossings[c + 1]);
  }
}

void PrintLagrangianSummary(const Lagrangian& L, std::FILE* f) {
  std::fprintf(f, "plane z = %.4f m: %zu circulations", L.plane_height, L.circulation.size());
  if (!L.circulation.empty()) std::fprintf(f, ", mean %.3f s, median %.3f s", L.mean, L.median);
  std::fputs("\n", f);
  for (std::size_t b = 0; b < L.histogram.size(); ++b) {
    std::fprintf(f, "  %8.3f - %8.3f s  %6ld  ", b * L.bin_width, (b + 1) * L.bin_width,
                 L.histogram[b]);
    const long most = *std::max_element(L.histogram.begin(), L.histogram.end());
    const long bar = most > 0 ? (40 * L.histogram[b] + most - 1) / most : 0;
    std::fprintf(f, "%s\n", std::string(static_cast<std::size_t>(bar), '#').c_str());
  }
  std::fprintf(
      f, "mean speed %.4f m/s (rms %.4f m/s); %.1f %% of the time within %.3f m of the wall\n",
      L.mean_speed, L.rms_speed, L.wall_share, L.wall_distance);
}

}  // namespace rpt::flow
