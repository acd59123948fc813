#include "reconstruction/response_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

#include "montecarlo/constants.h"
#include "montecarlo/frame.h"
#include "montecarlo/response.h"
#include "util/c_locale.h"
#include "util/error.h"
#include "util/target_clones.h"
#include "util/text_table.h"

namespace rpt::reconstruction {
namespace {

// The true pi, for the grid's angles and the stencil's mirror across the axis;
// the model's 3.14159 enters only through the detector azimuth.
constexpr double kTruePi = 3.14159265358979323846;
constexpr double kRingStep = 0.125;  // ring fraction step of the grid
// The efficiency column has eight decimals: from 1e-4 up it is precise to
// 5e-5 relative, good enough to fit the counts column against.
constexpr double kPreciseEfficiency = 1e-4;
// A node whose efficiency is 0 (every ray missed) gets this floor, so its
// logarithm stays finite; far below any response inside the vessel.
constexpr double kEfficiencyFloor = 1e-15;
// Nodes of the other side filled by linear extrapolation (this many layers
// away from the side); further nodes by the nearest filled value. A cubic
// stencil reaches at most three nodes past the side.
constexpr int kLinearLayers = 3;
// More detectors than this reading their near-axis side: one twelve-lane
// pass over the near-axis fields is cheaper than one stencil each.
constexpr int kNearTwelve = 2;

inline void Lagrange4(double t, double w[4], double dw[4]) {
  const double a = t, b = t - 1, c = t - 2, d = t - 3;
  w[0] = -b * c * d / 6;
  w[1] = a * c * d / 2;
  w[2] = -a * b * d / 2;
  w[3] = a * b * c / 6;
  dw[0] = -(c * d + b * d + b * c) / 6;
  dw[1] = (c * d + a * d + a * c) / 2;
  dw[2] = -(b * d + a * d + a * b) / 2;
  dw[3] = (b * c + a * c + a * b) / 6;
}

// The weights alone (the same values), the derivatives left 0: a position
// wanted without its gradient skips their divisions.
inline void Lagrange4(double t, double w[4], double dw[4], bool derivatives) {
  if (derivatives) {
    Lagrange4(t, w, dw);
    return;
  }
  const double a = t, b = t - 1, c = t - 2, d = t - 3;
  w[0] = -b * c * d / 6;
  w[1] = a * c * d / 2;
  w[2] = -a * b * d / 2;
  w[3] = a * b * c / 6;
  dw[0] = dw[1] = dw[2] = dw[3] = 0.0;
}

int NodeIndex(int k, int j, int m) {
  return (k * ResponseModel::kRings + j) * ResponseModel::kSteps + m;
}

std::uint64_t Fnv1a(std::uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

std::uint64_t HashFile(std::uint64_t h, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    h = Fnv1a(h, buf, static_cast<size_t>(in.gcount()));
  }
  return h;
}

}  // namespace

ResponseInputs DefaultResponseInputs(const std::array<std::array<double, 3>, 12>& detectors,
                                     const std::array<double, 12>& dead_time_s) {
  ResponseInputs in;
  for (int d = 0; d < 12; ++d) in.count_paths[d] = montecarlo::SimCountFileName(d + 1);
  in.detectors = detectors;
  in.dead_time_s = dead_time_s;
  return in;
}

std::array<std::array<double, 3>, 12> DetectorPositions(const rpt::CalibrationSetup& setup) {
  std::array<std::array<double, 3>, 12> det;
  for (int d = 0; d < 12; ++d)
    det[d] = {setup[d].x_cm / 100.0, setup[d].y_cm / 100.0, setup[d].z_cm / 100.0};
  return det;
}

ResponseInputs DefaultResponseInputs(const rpt::CalibrationSetup& setup) {
  std::array<double, 12> dead;
  for (int d = 0; d < 12; ++d) dead[d] = setup[d].dead_time_s;
  return DefaultResponseInputs(DetectorPositions(setup), dead);
}

void ResponseModel::Confine(double* x, double* y, double* z) const {
  *z = std::clamp(*z, 0.0, top());
  const double R = WallRadius(*z);
  const double r = std::hypot(*x, *y);
  if (r > R) {
    *x *= R / r;
    *y *= R / r;
  }
}

bool ResponseModel::NearAxis(int d, double x, double y, double z) const {
  const double y1 = -x * sin_phid_[d] + y * cos_phid_[d];
  const double dz = det_[d][2] - z;
  return std::sqrt(y1 * y1 + dz * dz) <= montecarlo::kCrystalRadius;
}

namespace {

// The efficiency and counts columns of one detector's simulated-count file,
// node by node; every position must be the grid's.
struct SimulatedColumns {
  std::vector<double> eff, counts;
};

SimulatedColumns ReadSimulatedCounts(const std::string& path, const std::string& grid_path,
                                     const std::vector<double>& nx, const std::vector<double>& ny,
                                     const std::vector<double>& nz) {
  constexpr int kNodes = ResponseModel::kNodes;
  rpt::TextTable in(path);
  in.SkipHeaderLine(5, "a simulated-count file: X, Y, Z, Efficiency, Counts");
  SimulatedColumns c{std::vector<double>(kNodes), std::vector<double>(kNodes)};
  std::vector<std::string_view> w;
  int n = 0;
  while (in.NextRecord(&w, 5)) {
    if (n == kNodes) in.Fail("more records than the grid's " + std::to_string(kNodes) + " points");
    const double x = in.Double(w[0], "X"), y = in.Double(w[1], "Y"), z = in.Double(w[2], "Z");
    if (std::abs(x - nx[n]) > 1e-7 || std::abs(y - ny[n]) > 1e-7 || std::abs(z - nz[n]) > 1e-7)
      in.Fail("position differs from grid point " + std::to_string(n + 1) + " of " + grid_path +
              " (simulated with another grid?)");
    c.eff[n] = in.Double(w[3], "Efficiency");
    c.counts[n] = in.Double(w[4], "Counts");
    if (!(c.eff[n] >= 0) || !(c.counts[n] >= 0) || !std::isfinite(c.counts[n]))
      in.Fail("efficiency and counts must be finite and not negative");
    ++n;
  }
  if (n != kNodes)
    ThrowFileError(path, "holds " + std::to_string(n) + " records; the grid has " +
                             std::to_string(kNodes) + " points");
  return c;
}

// The efficiency of every node. 1/counts = a / efficiency + b (dead-time
// law) is fitted on the precise efficiencies, then used to recover every
// smaller efficiency from its counts, provided the fit reproduces the precise
// column; every value is at least the floor.
std::vector<double> NodeEfficiencies(const SimulatedColumns& c) {
  constexpr int kNodes = ResponseModel::kNodes;
  const std::vector<double>& eff = c.eff;
  const std::vector<double>& counts = c.counts;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  long np = 0;
  for (int i = 0; i < kNodes; ++i) {
    if (eff[i] >= kPreciseEfficiency && counts[i] > 0) {
      const double xi = 1 / eff[i], yi = 1 / counts[i];
      sx += xi;
      sy += yi;
      sxx += xi * xi;
      sxy += xi * yi;
      ++np;
    }
  }
  double a = 0, b = 0;
  bool use_counts = false;
  if (np >= 3) {
    const double det = np * sxx - sx * sx;
    if (det > 0) {
      a = (np * sxy - sx * sy) / det;
      b = (sy - a * sx) / np;
      use_counts = a > 0;
    }
  }
  if (use_counts) {
    // Keep the recovery only if it reproduces the precise column.
    for (int i = 0; i < kNodes && use_counts; ++i) {
      if (eff[i] >= kPreciseEfficiency && counts[i] > 0) {
        const double e = a / (1 / counts[i] - b);
        if (!(std::abs(e - eff[i]) <= 1e-3 * eff[i])) use_counts = false;
      }
    }
  }
  std::vector<double> node_e(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    double e = eff[i];
    if (use_counts && counts[i] > 0 && eff[i] < kPreciseEfficiency) {
      const double q = 1 / counts[i] - b;
      if (q > 0) e = a / q;
    }
    node_e[i] = std::max(e, kEfficiencyFloor);
  }
  return node_e;
}

}  // namespace

void ResponseModel::ReadGrid(const std::string& path) {
  rpt::TextTable in(path);
  in.SkipHeaderLine(5, "a calibration grid: Point, Radius, X, Y, Z");
  std::vector<std::string_view> w;
  nx_.reserve(kNodes);
  while (in.NextRecord(&w, 5)) {
    if (static_cast<int>(nx_.size()) == kNodes)
      in.Fail("more than " + std::to_string(kNodes) + " grid points");
    nx_.push_back(in.Double(w[2], "X"));
    ny_.push_back(in.Double(w[3], "Y"));
    nz_.push_back(in.Double(w[4], "Z"));
  }
  if (static_cast<int>(nx_.size()) != kNodes)
    ThrowFileError(path, "holds " + std::to_string(nx_.size()) +
                             " grid points; the calibration grid has " + std::to_string(kNodes));
  z0_ = nz_[0];
  dz_ = (nz_[kNodes - 1] - z0_) / (kLevels - 1);
  for (int k = 0; k < kLevels; ++k) {
    for (int j = 0; j < kRings; ++j) {
      double prev = 0, first = 0;
      for (int s = 0; s < kSteps; ++s) {
        const int n = NodeIndex(k, j, s);
        if (!(std::abs(nz_[n] - (z0_ + k * dz_)) < 1e-6) || !(dz_ > 0))
          ThrowFileError(path, "point " + std::to_string(n + 1) +
                                   " is not on the calibration grid's levels (60 levels, 8 rings, "
                                   "40 azimuths)");
        double a = std::atan2(ny_[n], nx_[n]);
        if (s == 0) {
          first = prev = a;
          continue;
        }
        while (a - prev > kTruePi) a -= 2 * kTruePi;
        while (a - prev <= -kTruePi) a += 2 * kTruePi;
        prev = a;
      }
      phi0_[k][j] = first;
      dphi_[k][j] = (prev - first) / (kSteps - 1);
      if (!(dphi_[k][j] > 0))
        ThrowFileError(path, "level " + std::to_string(k + 1) + " ring " + std::to_string(j + 1) +
                                 " does not run round the axis");
    }
  }
}

void ResponseModel::AddDetector(int d, std::vector<double> node_e) {
  std::vector<double> loge(kNodes);
  std::vector<char> near(kNodes);
  const auto& p = det_[d];
  for (int i = 0; i < kNodes; ++i) {
    loge[i] = std::log(node_e[i]);
    const montecarlo::DetectorFrame f =
        montecarlo::BuildFrame(p[0], p[1], p[2], nx_[i], ny_[i], nz_[i]);
    near[i] = f.rho <= montecarlo::kCrystalRadius ? 1 : 0;
  }
  node_e_[d] = std::move(node_e);
  FillSide(d, false, loge, near);
  FillSide(d, true, loge, near);
}

ResponseModel ResponseModel::Build(const ResponseInputs& inputs) {
  const rpt::CLocaleScope c_locale;
  ResponseModel m;
  m.det_ = inputs.detectors;
  m.dead_ = inputs.dead_time_s;
  m.smooth_ = inputs.smooth_nodes;
  std::uint64_t h = 1469598103934665603ull;
  h = Fnv1a(h, inputs.detectors.data(), sizeof inputs.detectors);
  h = Fnv1a(h, inputs.dead_time_s.data(), sizeof inputs.dead_time_s);
  const unsigned char smooth = inputs.smooth_nodes ? 1 : 0;
  h = Fnv1a(h, &smooth, 1);

  m.ReadGrid(inputs.grid_path);
  h = HashFile(h, inputs.grid_path);

  for (int d = 0; d < 12; ++d) {
    const auto& p = inputs.detectors[d];
    if (p[0] == 0 && p[1] == 0)
      throw Error("detector " + std::to_string(d + 1) +
                  " lies on the vessel axis, where its response is undefined");
    const double phid = montecarlo::DetectorAzimuth(p[0], p[1]);
    m.sin_phid_[d] = std::sin(phid);
    m.cos_phid_[d] = std::cos(phid);
  }

  for (int d = 0; d < 12; ++d) {
    const std::string& path = inputs.count_paths[d];
    const SimulatedColumns columns =
        ReadSimulatedCounts(path, inputs.grid_path, m.nx_, m.ny_, m.nz_);
    h = HashFile(h, path);
    m.AddDetector(d, NodeEfficiencies(columns));
  }
  // The off-axis fields again, the twelve detectors side by side per node.
  const size_t values = m.fields_[0][0].v.size();
  m.off_axis_.resize(values * 12);
  m.near_axis_.resize(values * 12);
  for (size_t i = 0; i < values; ++i) {
    for (int d = 0; d < 12; ++d) {
      m.off_axis_[12 * i + d] = m.fields_[d][0].v[i];
      m.near_axis_[12 * i + d] = m.fields_[d][1].v[i];
    }
  }
  // Only the interleaved copy of the off-axis fields is read from here on.
  for (int d = 0; d < 12; ++d) std::vector<double>().swap(m.fields_[d][0].v);
  m.checksum_ = h;
  return m;
}

namespace {

// Fills the nodes not marked in `valid` by extrapolation from the marked
// ones, layer by layer: linearly from two nodes in line for the first layers,
// by the mean of the filled neighbours beyond.
void Extrapolate(std::vector<double>* field, std::vector<char> valid) {
  constexpr int kL = ResponseModel::kLevels, kR = ResponseModel::kRings, kS = ResponseModel::kSteps,
                kN = ResponseModel::kNodes;
  std::vector<double>& v = *field;
  long nvalid = 0;
  for (int i = 0; i < kN; ++i) nvalid += valid[i];
  std::vector<double> next(kN);
  std::vector<char> filled(kN);
  for (int layer = 1; nvalid < kN; ++layer) {
    long added = 0;
    for (int k = 0; k < kL; ++k) {
      for (int j = 0; j < kR; ++j) {
        for (int s = 0; s < kS; ++s) {
          const int i = NodeIndex(k, j, s);
          filled[i] = 0;
          if (valid[i]) continue;
          double lin = 0, cst = 0;
          int nlin = 0, ncst = 0;
          auto probe = [&](int i1, int i2) {
            if (i1 < 0 || !valid[i1]) return;
            cst += v[i1];
            ++ncst;
            if (i2 >= 0 && valid[i2]) {
              lin += 2 * v[i1] - v[i2];
              ++nlin;
            }
          };
          auto lvl = [&](int kk) { return kk >= 0 && kk < kL ? NodeIndex(kk, j, s) : -1; };
          auto rng = [&](int jj) { return jj >= 0 && jj < kR ? NodeIndex(k, jj, s) : -1; };
          auto az = [&](int ss) { return NodeIndex(k, j, ((ss % kS) + kS) % kS); };
          probe(lvl(k - 1), lvl(k - 2));
          probe(lvl(k + 1), lvl(k + 2));
          probe(rng(j - 1), rng(j - 2));
          probe(rng(j + 1), rng(j + 2));
          probe(az(s - 1), az(s - 2));
          probe(az(s + 1), az(s + 2));
          if (layer <= kLinearLayers && nlin > 0) {
            next[i] = lin / nlin;
          } else if (ncst > 0) {
            next[i] = cst / ncst;
          } else {
            continue;
          }
          filled[i] = 1;
          ++added;
        }
      }
    }
    if (added == 0) break;
    for (int i = 0; i < kN; ++i) {
      if (filled[i]) {
        v[i] = next[i];
        valid[i] = 1;
      }
    }
    nvalid += added;
  }
}

// Light smoothing of the Monte Carlo noise of the nodes: the five-point
// least-squares quadratic (weights -3, 12, 17, 12, -3 over 35) along the
// levels and then along the azimuths of each ring. It leaves any quadratic
// unchanged, so the smooth part of the response keeps its shape (the bias
// is 0.086 h^4 times the fourth derivative), while the independent noise of
// the nodes drops to 0.49 of its size (variance 0.486 per direction). The
// rings are left alone: eight of them span the radius, too few for a
// five-point window. The field must be filled (both sides) beforehand; the
// two lowest and highest levels keep their values.
void SmoothNodes(std::vector<double>* field) {
  constexpr int kL = ResponseModel::kLevels, kR = ResponseModel::kRings, kS = ResponseModel::kSteps;
  constexpr double w[5] = {-3.0 / 35, 12.0 / 35, 17.0 / 35, 12.0 / 35, -3.0 / 35};
  std::vector<double>& v = *field;
  std::vector<double> t(v.begin(), v.begin() + ResponseModel::kNodes);
  for (int k = 2; k + 2 < kL; ++k) {
    for (int j = 0; j < kR; ++j) {
      for (int s = 0; s < kS; ++s) {
        double acc = 0;
        for (int a = 0; a < 5; ++a) acc += w[a] * v[NodeIndex(k - 2 + a, j, s)];
        t[NodeIndex(k, j, s)] = acc;
      }
    }
  }
  for (int k = 0; k < kL; ++k) {
    for (int j = 0; j < kR; ++j) {
      for (int s = 0; s < kS; ++s) {
        double acc = 0;
        for (int a = 0; a < 5; ++a) acc += w[a] * t[NodeIndex(k, j, (s - 2 + a + kS) % kS)];
        v[NodeIndex(k, j, s)] = acc;
      }
    }
  }
}

}  // namespace

void ResponseModel::FillSide(int d, bool near_side, const std::vector<double>& loge,
                             const std::vector<char>& near_node) {
  Field& f = fields_[d][near_side ? 1 : 0];
  f.v.assign(kNodes + kLevels, 0.0);
  std::vector<char> valid(kNodes, 0);
  long nvalid = 0;
  for (int i = 0; i < kNodes; ++i) {
    if ((near_node[i] != 0) == near_side) {
      valid[i] = 1;
      f.v[i] = loge[i];
      ++nvalid;
    }
  }
  if (nvalid == 0) {
    // No node on this side: the side is a sliver between nodes; its points
    // take the other side's values.
    std::copy(loge.begin(), loge.end(), f.v.begin());
  } else {
    Extrapolate(&f.v, valid);
  }
  if (smooth_) {
    // Smooth the filled field, keep this side's smoothed nodes, and extrapolate
    // the other side afresh from them.
    SmoothNodes(&f.v);
    if (nvalid > 0) Extrapolate(&f.v, valid);
  }
  // The axis: each diameter through it carries rings 1 and 2 on both sides;
  // the cubic through those four points at the centre, averaged round.
  for (int k = 0; k < kLevels; ++k) {
    double sum = 0;
    for (int s = 0; s < kSteps; ++s)
      sum += (9 * f.v[NodeIndex(k, 0, s)] - f.v[NodeIndex(k, 1, s)]) / 8;
    f.v[kNodes + k] = sum / kSteps;
  }
}

RPT_TARGET_CLONES void ResponseModel::MakeStencil(double x, double y, double z, Stencil* st,
                                                  bool derivatives) const {
  // Outside the lattice the value is held and the derivative across the
  // boundary is 0. A point on the boundary itself keeps the cubic and its
  // derivative: the grid file's rounded coordinates put many wall nodes a few
  // micrometres outside the wall, and without the derivative across the wall
  // the information matrix there would be singular.
  constexpr double kOnBoundary = 1e-3;  // lattice units: micrometres
  double tk = (z - z0_) / dz_;
  bool tk_free = true;
  if (tk < -1 - kOnBoundary) tk = -1, tk_free = false;
  if (tk > kLevels - 1 + kOnBoundary) tk = kLevels - 1, tk_free = false;
  int kb = static_cast<int>(std::floor(tk)) - 1;
  kb = std::clamp(kb, 0, kLevels - 4);
  double wk[4], dwk[4];
  Lagrange4(tk - kb, wk, dwk, derivatives);

  const double r = std::hypot(x, y);
  const double R = WallRadius(z);
  const double sfrac = r / R;
  double u = sfrac / kRingStep - 1;
  bool u_free = true;
  if (u < -1) u = -1, u_free = false;
  if (u > kRings - 1 + kOnBoundary) u = kRings - 1, u_free = false;
  int jb = static_cast<int>(std::floor(u)) - 1;
  jb = std::clamp(jb, -3, kRings - 4);
  double wj[4], dwj[4];
  Lagrange4(u - jb, wj, dwj, derivatives);
  const double phi = r > 0 ? std::atan2(y, x) : 0.0;

  int slot = 0;
  for (int a = 0; a < 4; ++a) {
    const int k = kb + a;
    for (int b = 0; b < 4; ++b) {
      const int j = jb + b;
      double wm[4] = {1, 0, 0, 0}, dwm[4] = {0, 0, 0, 0};
      int idx[4] = {kNodes + k, kNodes + k, kNodes + k, kNodes + k};  // the axis value
      if (j != -1) {
        // Rings 1 and 2 continue through the axis onto the opposite side.
        const int jr = j >= 0 ? j : -j - 2;
        const double ang = j >= 0 ? phi : phi + kTruePi;
        double q = (ang - phi0_[k][jr]) / dphi_[k][jr];
        q -= kSteps * std::floor(q / kSteps);
        const int mb = static_cast<int>(std::floor(q)) - 1;
        Lagrange4(q - mb, wm, dwm, derivatives);
        const int row = NodeIndex(k, jr, 0);
        for (int i = 0; i < 4; ++i) {
          int s = mb + i;
          if (s < 0) s += kSteps;
          if (s >= kSteps) s -= kSteps;
          idx[i] = row + s;
          if (derivatives) dwm[i] /= dphi_[k][jr];
        }
      }
      for (int i = 0; i < 4; ++i, ++slot) {
        st->idx[slot] = idx[i];
        st->wm[slot] = wm[i];
        st->dwm[slot] = dwm[i];
      }
    }
  }
  for (int a = 0; a < 4; ++a) {
    st->wk[a] = wk[a];
    st->dwk[a] = dwk[a];
    st->wj[a] = wj[a];
    st->dwj[a] = dwj[a];
  }
  // Chain rule from (level, ring, azimuth) coordinates to x, y, z.
  const double du_ds = u_free ? 1 / kRingStep : 0.0;
  const double tan_a = vessel::WallSlope();
  st->k_z = tk_free ? 1 / dz_ : 0.0;
  st->u_z = du_ds * (-sfrac * tan_a / R);
  if (r > 1e-12) {
    st->u_x = du_ds * x / (r * R);
    st->u_y = du_ds * y / (r * R);
    st->phi_x = -y / (r * r);
    st->phi_y = x / (r * r);
  } else {
    st->u_x = st->u_y = st->phi_x = st->phi_y = 0;
  }
}

double ResponseModel::Apply(const Field& f, const Stencil& st, double grad[3]) const {
  // The stencil is a product: azimuth weights per (level, ring) pair, then
  // ring and level weights; each pair's azimuth sums serve the value and
  // the level and ring derivatives alike.
  double v = 0, dk = 0, du = 0, dp = 0;
  const double* values = f.v.data();
  for (int ab = 0; ab < 16; ++ab) {
    const int a = ab / 4, b = ab % 4;
    double sum = 0, dsum = 0;
    for (int i = 0; i < 4; ++i) {
      const double x = values[st.idx[4 * ab + i]];
      sum += st.wm[4 * ab + i] * x;
      dsum += st.dwm[4 * ab + i] * x;
    }
    v += st.wk[a] * st.wj[b] * sum;
    dk += st.dwk[a] * st.wj[b] * sum;
    du += st.wk[a] * st.dwj[b] * sum;
    dp += st.wk[a] * st.wj[b] * dsum;
  }
  if (grad != nullptr) {
    grad[0] = du * st.u_x + dp * st.phi_x;
    grad[1] = du * st.u_y + dp * st.phi_y;
    grad[2] = dk * st.k_z + du * st.u_z;
  }
  return v;
}

namespace {

// The stencil sums of all twelve detectors at once from the interleaved
// off-axis values, in Apply's order; the twelve lanes vectorise.
RPT_TARGET_CLONES void ApplyTwelve(const double* all, const int* idx, const double* wm,
                                   const double* dwm, const double* wk, const double* dwk,
                                   const double* wj, const double* dwj, bool derivatives, double* v,
                                   double* k, double* u, double* p) {
  for (int d = 0; d < 12; ++d) v[d] = k[d] = u[d] = p[d] = 0.0;
  alignas(32) double sum[12], dsum[12];
  for (int ab = 0; ab < 16; ++ab) {
    const int a = ab / 4, b = ab % 4;
    for (int d = 0; d < 12; ++d) sum[d] = dsum[d] = 0.0;
    for (int i = 0; i < 4; ++i) {
      const double* x = all + 12 * static_cast<long>(idx[4 * ab + i]);
      const double w = wm[4 * ab + i];
      for (int d = 0; d < 12; ++d) sum[d] += w * x[d];
      if (derivatives) {
        const double dw = dwm[4 * ab + i];
        for (int d = 0; d < 12; ++d) dsum[d] += dw * x[d];
      }
    }
    const double wv = wk[a] * wj[b];
    for (int d = 0; d < 12; ++d) v[d] += wv * sum[d];
    if (derivatives) {
      const double wkd = dwk[a] * wj[b], wud = wk[a] * dwj[b];
      for (int d = 0; d < 12; ++d) {
        k[d] += wkd * sum[d];
        u[d] += wud * sum[d];
        p[d] += wv * dsum[d];
      }
    }
  }
}

}  // namespace

void ResponseModel::Efficiencies(double x, double y, double z, Values12* e,
                                 Gradients12* gradient) const {
  Stencil st;
  MakeStencil(x, y, z, &st, gradient != nullptr);
  alignas(32) double v[12], dk[12], du[12], dp[12];
  ApplyTwelve(off_axis_.data(), st.idx, st.wm, st.dwm, st.wk, st.dwk, st.wj, st.dwj,
              gradient != nullptr, v, dk, du, dp);
  for (int d = 0; d < 12; ++d) {
    double g[3];
    double vd;
    if (NearAxis(d, x, y, z)) {
      vd = Apply(fields_[d][1], st, gradient ? g : nullptr);
    } else {
      vd = v[d];
      g[0] = du[d] * st.u_x + dp[d] * st.phi_x;
      g[1] = du[d] * st.u_y + dp[d] * st.phi_y;
      g[2] = dk[d] * st.k_z + du[d] * st.u_z;
    }
    const double ev = std::exp(vd);
    (*e)[d] = ev;
    if (gradient) {
      for (int c = 0; c < 3; ++c) (*gradient)[d][c] = ev * g[c];
    }
  }
}

void ResponseModel::BlendedEfficiencies(double x, double y, double z, double width, Values12* e,
                                        Gradients12* gradient) const {
  if (!(width > 0)) {
    Efficiencies(x, y, z, e, gradient);
    return;
  }
  Stencil st;
  MakeStencil(x, y, z, &st, gradient != nullptr);
  alignas(32) double off[12], off_k[12], off_u[12], off_p[12];
  ApplyTwelve(off_axis_.data(), st.idx, st.wm, st.dwm, st.wk, st.dwk, st.wj, st.dwj,
              gradient != nullptr, off, off_k, off_u, off_p);
  // Where the blend reads the near-axis side of several detectors (a width
  // of millimetres reaches centimetres round each cylinder), one pass over
  // the interleaved near-axis fields serves them all; its sums are Apply's,
  // in the same order, so the values are the same to the bit.
  double ts[12];
  int blended = 0;
  for (int d = 0; d < 12; ++d) {
    const double y1 = -x * sin_phid_[d] + y * cos_phid_[d];
    const double dz = det_[d][2] - z;
    ts[d] = (montecarlo::kCrystalRadius - std::sqrt(y1 * y1 + dz * dz)) / width;
    if (!(ts[d] < -20)) ++blended;
  }
  alignas(32) double near[12], near_k[12], near_u[12], near_p[12];
  const bool twelve = blended > kNearTwelve;
  if (twelve) {
    ApplyTwelve(near_axis_.data(), st.idx, st.wm, st.dwm, st.wk, st.dwk, st.wj, st.dwj,
                gradient != nullptr, near, near_k, near_u, near_p);
  }
  auto near_side = [&](int d, double* g) {
    if (!twelve) return Apply(fields_[d][1], st, gradient ? g : nullptr);
    if (gradient) {
      g[0] = near_u[d] * st.u_x + near_p[d] * st.phi_x;
      g[1] = near_u[d] * st.u_y + near_p[d] * st.phi_y;
      g[2] = near_k[d] * st.k_z + near_u[d] * st.u_z;
    }
    return near[d];
  };
  for (int d = 0; d < 12; ++d) {
    const double y1 = -x * sin_phid_[d] + y * cos_phid_[d];
    const double dz = det_[d][2] - z;
    const double rho = std::sqrt(y1 * y1 + dz * dz);
    const double t = ts[d];
    double g_off[3], g_near[3];
    const double v_off = off[d];
    g_off[0] = off_u[d] * st.u_x + off_p[d] * st.phi_x;
    g_off[1] = off_u[d] * st.u_y + off_p[d] * st.phi_y;
    g_off[2] = off_k[d] * st.k_z + off_u[d] * st.u_z;
    double v;
    if (t < -20 || t > 20) {
      // Far from the boundary the blend is one side to double precision.
      v = t > 0 ? near_side(d, g_near) : v_off;
      const double* g = t > 0 ? g_near : g_off;
      const double ev = std::exp(v);
      (*e)[d] = ev;
      if (gradient) {
        for (int c = 0; c < 3; ++c) (*gradient)[d][c] = ev * g[c];
      }
      continue;
    }
    const double s = 1 / (1 + std::exp(-t));  // weight of the near-axis side
    const double v_near = near_side(d, g_near);
    v = s * v_near + (1 - s) * v_off;
    const double ev = std::exp(v);
    (*e)[d] = ev;
    if (gradient) {
      // d s / d p = s (1 - s) (-d rho / d p) / width
      const double k = rho > 1e-12 ? s * (1 - s) * (v_near - v_off) / (width * rho) : 0.0;
      const double drho[3] = {-sin_phid_[d] * y1, cos_phid_[d] * y1, -dz};  // times rho
      for (int c = 0; c < 3; ++c)
        (*gradient)[d][c] = ev * (s * g_near[c] + (1 - s) * g_off[c] - k * drho[c]);
    }
  }
}

double ResponseModel::TrueRatePerBq() {
  return montecarlo::kGammaYield * static_cast<double>(montecarlo::CrystalFactor());
}

double ResponseModel::Rate(int d, double activity_bq, double e, double* d_rate_d_e) const {
  const double g =
      montecarlo::kGammaYield * activity_bq * static_cast<double>(montecarlo::CrystalFactor());
  const double t = g * e;
  const double q = dead_[d] * t + 1.0;
  if (d_rate_d_e) *d_rate_d_e = g / (q * q);
  return t / q;
}

std::shared_ptr<const ResponseModel> ResponseModel::Cached(const ResponseInputs& inputs) {
  struct Key {
    std::vector<std::string> paths;
    std::vector<long long> stamps;
    std::array<std::array<double, 3>, 12> det;
    std::array<double, 12> dead;
    bool smooth;
    bool operator==(const Key&) const = default;
  };
  Key key;
  key.paths.push_back(inputs.grid_path);
  for (const auto& p : inputs.count_paths) key.paths.push_back(p);
  for (const auto& p : key.paths) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    key.stamps.push_back(ec ? -1 : static_cast<long long>(size));
    const auto t = std::filesystem::last_write_time(p, ec);
    key.stamps.push_back(ec ? -1 : static_cast<long long>(t.time_since_epoch().count()));
  }
  key.det = inputs.detectors;
  key.dead = inputs.dead_time_s;
  key.smooth = inputs.smooth_nodes;
  static std::mutex mutex;
  static Key cached_key;
  static std::shared_ptr<const ResponseModel> cached;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (cached && cached_key == key) return cached;
  }
  auto model = std::make_shared<const ResponseModel>(Build(inputs));
  std::lock_guard<std::mutex> lock(mutex);
  cached_key = key;
  cached = model;
  return model;
}

}  // namespace rpt::reconstruction
