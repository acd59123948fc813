// The exact photon model against a brute-force ray cast written here, apart
// from the model's code: isotropic rays in a cone around the crystal's
// bounding sphere, the chord through the crystal from a 3-D ray-cylinder
// intersection, the vessel paths from every crossing of both walls sorted
// along the ray with each piece classified by its midpoint.

#include "montecarlo/exact_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "montecarlo/constants.h"
#include "montecarlo/fast_kernel.h"
#include "montecarlo/grid.h"
#include "montecarlo/setup_file.h"
#include "montecarlo/simulation.h"
#include "test_support.h"

namespace rpt::montecarlo {
namespace {

struct Vec {
  double x = 0, y = 0, z = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec Unit(Vec a) { return (1.0 / std::sqrt(Dot(a, a))) * a; }

struct Estimate {
  double mean = 0, se = 0;
};

Estimate MeanOf(const std::vector<double>& v) {
  double s = 0, s2 = 0;
  for (double x : v) s += x;
  const double mean = s / v.size();
  for (double x : v) s2 += (x - mean) * (x - mean);
  return {mean, std::sqrt(s2 / (v.size() - 1) / v.size())};
}

// ---- the ray cast ----------------------------------------------------------

constexpr double kR = 0.0254, kL = 0.0508, kMuCrystal = 3.0, kMuWall = 0.0297;
const double kTan = std::tan(0.33161227777777774);

// Path along [0, s] of the ray through the finite cylinder (front face centre
// `face`, unit axis `axis` into the crystal): {entry, chord}, chord 0 on a miss.
std::pair<double, double> CylinderChord(Vec p, Vec u, Vec face, Vec axis) {
  const Vec rel = p - face;
  const double a0 = Dot(rel, axis), au = Dot(u, axis);
  double lo = 0, hi = 1e30;
  if (au == 0) {
    if (a0 < 0 || a0 > kL) return {0, 0};
  } else {
    double t1 = (0 - a0) / au, t2 = (kL - a0) / au;
    if (t1 > t2) std::swap(t1, t2);
    lo = std::max(lo, t1);
    hi = std::min(hi, t2);
  }
  const Vec dp = rel - a0 * axis, du = u - au * axis;
  const double qa = Dot(du, du), qb = 2 * Dot(dp, du), qc = Dot(dp, dp) - kR * kR;
  if (qa == 0) {
    if (qc > 0) return {0, 0};
  } else {
    const double disc = qb * qb - 4 * qa * qc;
    if (disc <= 0) return {0, 0};
    lo = std::max(lo, (-qb - std::sqrt(disc)) / (2 * qa));
    hi = std::min(hi, (-qb + std::sqrt(disc)) / (2 * qa));
  }
  return hi > lo ? std::pair{lo, hi - lo} : std::pair{0.0, 0.0};
}

bool InsideCone(Vec q, double r0) {
  const double radius = r0 + q.z * kTan;
  return radius > 0 && q.x * q.x + q.y * q.y < radius * radius;
}

// Contents and wall paths along [0, s] of the ray.
std::pair<double, double> VesselPaths(Vec p, Vec u, double s) {
  std::vector<double> cuts{0, s};
  for (double r0 : {0.0575, 0.0585}) {
    // (px + t ux)^2 + (py + t uy)^2 - (r0 + (pz + t uz) tan)^2 = 0
    const double g0 = r0 + p.z * kTan, gs = u.z * kTan;
    const double a = u.x * u.x + u.y * u.y - gs * gs;
    const double b = 2 * (p.x * u.x + p.y * u.y - g0 * gs);
    const double c = p.x * p.x + p.y * p.y - g0 * g0;
    if (std::fabs(a) > 1e-14) {
      const double disc = b * b - 4 * a * c;
      if (disc >= 0) {
        cuts.push_back((-b + std::sqrt(disc)) / (2 * a));
        cuts.push_back((-b - std::sqrt(disc)) / (2 * a));
      }
    } else if (b != 0) {
      cuts.push_back(-c / b);
    }
    if (gs != 0) cuts.push_back(-g0 / gs);  // the apex plane
  }
  std::sort(cuts.begin(), cuts.end());
  double contents = 0, wall = 0;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const double a = std::max(0.0, cuts[i]), b = std::min(s, cuts[i + 1]);
    if (b <= a) continue;
    const Vec mid = p + (0.5 * (a + b)) * u;
    if (InsideCone(mid, 0.0575)) {
      contents += b - a;
    } else if (InsideCone(mid, 0.0585)) {
      wall += b - a;
    }
  }
  return {contents, wall};
}

// Efficiency of the crystal whose front face is centred at `face` (axis
// horizontal, pointing away from the vessel axis) for a tracer at `p`.
Estimate RayCast(Vec face, Vec p, double mu, bool vessel, int rays, unsigned seed) {
  const Vec axis = Unit(Vec{face.x, face.y, 0});
  const Vec centre = face + (kL / 2) * axis;
  const double dist = std::sqrt(Dot(centre - p, centre - p));
  const double bound = std::sqrt(kR * kR + kL * kL / 4);
  const double cosA = dist > bound ? std::cos(std::asin(bound / dist)) : -1.0;
  const double fraction = (1 - cosA) / 2;
  const Vec w = Unit(centre - p);
  const Vec e1 = Unit(Cross(w, std::fabs(w.z) < 0.9 ? Vec{0, 0, 1} : Vec{1, 0, 0}));
  const Vec e2 = Cross(w, e1);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  double sum = 0, sum2 = 0;
  for (int i = 0; i < rays; ++i) {
    const double c = 1 - (1 - cosA) * uni(rng);
    const double s = std::sqrt(std::max(0.0, 1 - c * c));
    const double phi = 2 * M_PI * uni(rng);
    const Vec u = c * w + (s * std::cos(phi)) * e1 + (s * std::sin(phi)) * e2;
    const auto [entry, chord] = CylinderChord(p, u, face, axis);
    if (chord <= 0) continue;
    double t = 1;
    if (vessel) {
      const auto [contents, wallPath] = VesselPaths(p, u, entry);
      t = std::exp(-mu * contents - kMuWall * wallPath);
    }
    const double weight = fraction * (1 - std::exp(-kMuCrystal * chord)) * t;
    sum += weight;
    sum2 += weight * weight;
  }
  const double mean = sum / rays;
  return {mean, std::sqrt(std::max(0.0, sum2 / rays - mean * mean) / (rays - 1))};
}

// ---- the model -------------------------------------------------------------

// `batches` estimates of 1001 histories at one position (consecutive streams),
// their mean and its standard error.
Estimate Model(const DetectorGeometry& g, const GridPoint& q, double mu, int batches) {
  std::vector<GridPoint> same(batches, q);
  std::vector<double> out(batches);
  ExactEfficiencies(g, mu, same.data(), batches, kUniformSeed, 1, out.data());
  return MeanOf(out);
}

// Agreement as the model is held to: within 0.5 % or within 3 standard errors.
void ExpectAgrees(Estimate model, Estimate ref, const std::string& where) {
  const double diff = std::fabs(model.mean - ref.mean);
  const double se = std::sqrt(model.se * model.se + ref.se * ref.se);
  EXPECT_TRUE(diff <= 0.005 * ref.mean || diff <= 3 * se)
      << where << ": model " << model.mean << " +- " << model.se << ", reference " << ref.mean
      << " +- " << ref.se << " (" << diff / ref.mean * 100 << " %, " << diff / se << " SE)";
}

// The ray cast's reference values for the crystal alone (R 0.0254 m, L 0.0508
// m, 3.0 /m), 2e7 rays per point: relative standard error about 2e-4.
struct Reference {
  double h, rho, efficiency;
};
constexpr Reference kReferences[] = {
    {0.05, 0, 4.2828e-3},     {0.10, 0, 1.4932e-3},      {0.15, 0, 7.5413e-4},
    {0.20, 0, 4.5416e-4},     {0.25, 0, 3.0331e-4},      {0.30, 0, 2.1685e-4},
    {0.10, 0.010, 1.4832e-3}, {0.10, 0.0254, 1.4306e-3}, {0.10, 0.050, 1.2824e-3},
    {0.10, 0.100, 9.0439e-4}, {0.20, 0.050, 4.3295e-4},  {0.20, 0.150, 3.1533e-4},
};

TEST(ExactModel, ReproducesTheCrystalOnlyReferenceValues) {
  // Contents coefficient 0 leaves the 1 mm wall, a factor above 0.9999.
  const DetectorGeometry g{0.40, 0, 0.15};
  int i = 0;
  for (const Reference& r : kReferences) {
    // The offset from the axis vertical and sideways in turn: any direction is the same.
    const bool vertical = (i++ % 2) == 0;
    const GridPoint q{0.40 - r.h, vertical ? 0.0 : r.rho, 0.15 + (vertical ? r.rho : 0.0)};
    const Estimate model = Model(g, q, 0.0, 2000);
    ExpectAgrees(model, {r.efficiency, 2e-4 * r.efficiency},
                 "h " + std::to_string(r.h) + ", rho " + std::to_string(r.rho));
  }
}

TEST(ExactModel, AgreesWithTheRayCastThroughTheVessel) {
  // Detector at 20 cm, 15 cm up; the inner wall's radius there is 10.9 cm.
  // Tracers near the wall on the detector's side and on the far side of the
  // vessel axis, within and beyond the crystal's radius of the detector axis,
  // low in the vessel (steep rays) and on the inner wall itself.
  const Vec face{0.20, 0, 0.15};
  const DetectorGeometry g{face.x, face.y, face.z};
  const double wallRadius = 0.0575 + 0.15 * kTan;
  const GridPoint points[] = {
      {0.105, 0, 0.15},      {0.10, 0, 0.12},        {0.095, 0.04, 0.15}, {-0.105, 0, 0.15},
      {-0.10, 0.015, 0.16},  {-0.07, -0.05, 0.10},   {0.02, 0.0, 0.1246}, {0.05, 0, 0.01},
      {wallRadius, 0, 0.15}, {-wallRadius, 0, 0.15},
  };
  unsigned seed = 1;
  for (const GridPoint& q : points) {
    const Estimate cast = RayCast(face, {q.x, q.y, q.z}, 9.0, true, 400000, seed++);
    const Estimate model = Model(g, q, 9.0, 1000);
    ExpectAgrees(model, cast,
                 "tracer (" + std::to_string(q.x) + ", " + std::to_string(q.y) + ", " +
                     std::to_string(q.z) + ")");
  }
}

TEST(ExactModel, RayCastMatchesTheReferenceValuesWithoutTheVessel) {
  // The ray cast itself against the published values, so that the previous
  // test's yardstick is known to be right.
  const Vec face{0.40, 0, 0.15};
  for (const Reference& r : {kReferences[0], kReferences[7], kReferences[11]}) {
    const Estimate cast = RayCast(face, {0.40 - r.h, 0, 0.15 + r.rho}, 0, false, 400000, 7);
    ExpectAgrees(cast, {r.efficiency, 2e-4 * r.efficiency}, "h " + std::to_string(r.h));
  }
}

TEST(ExactModel, NoStepAtTheCrystalRadius) {
  // Just inside and just outside the cylinder of the crystal's radius, with
  // the vessel: the exact model agrees within its noise; the documented one
  // jumps, which shows the comparison would catch a step.
  const DetectorGeometry g{0.20, 0, 0.15};
  for (double h : {0.10, 0.25}) {
    const GridPoint inside{0.20 - h, 0, 0.15 - kR * (1 - 1e-4)};
    const GridPoint outside{0.20 - h, 0, 0.15 - kR * (1 + 1e-4)};
    const Estimate a = Model(g, inside, 8.6, 3000), b = Model(g, outside, 8.6, 3000);
    const double se = std::hypot(a.se, b.se);
    EXPECT_LE(std::fabs(a.mean - b.mean), 3 * se) << "h " << h << ": " << a.mean << " " << b.mean;

    std::vector<double> doc(2);
    const GridPoint both[] = {inside, outside};
    FastEfficiencies(g, 8.6, both, 2, kUniformSeed, 1, doc.data());
    EXPECT_GT(std::fabs(doc[0] - doc[1]), 10 * se) << "documented model, h " << h;
  }
}

// ---- the fast path ---------------------------------------------------------

const std::vector<GridPoint>& SamplePoints() {
  static const std::vector<GridPoint> points = testing::GridSample(97);
  return points;
}

SimulationParams ExactParams() {
  SimulationParams p = testing::FixtureParams();
  p.model = PhotonModel::kExact;
  return p;
}

TEST(ExactModelFastPath, EveryVariantAgreesWithTheLiteralFormToRounding) {
  const KernelIsa before = ActiveKernelIsa();
  const SimulationParams params = ExactParams();
  RunControl literal;
  literal.literal = true;
  LibraryRand a;
  const auto slow = ComputeEfficiencies(params, SamplePoints(), a, literal);
  for (KernelIsa isa : {KernelIsa::kScalar, KernelIsa::kAvx2, KernelIsa::kAvx512}) {
    if (static_cast<int>(isa) > static_cast<int>(before)) continue;
    ForceKernelIsa(isa);
    LibraryRand b;
    const auto fast = ComputeEfficiencies(params, SamplePoints(), b, RunControl{});
    EXPECT_EQ(a.state, b.state);
    for (int d = 0; d < kDetectorCount; ++d) {
      for (std::size_t i = 0; i < SamplePoints().size(); ++i) {
        ASSERT_NEAR(fast[d][i], slow[d][i], 1e-12 * slow[d][i])
            << KernelIsaName(isa) << " detector " << d + 1 << " point " << i;
      }
    }
  }
  ForceKernelIsa(before);
}

TEST(ExactModelFastPath, BitIdenticalForEveryThreadCountAndChunk) {
  const SimulationParams params = ExactParams();
  std::vector<std::vector<double>> reference;
  for (auto [threads, chunk] : {std::pair{1, 64}, {2, 1}, {3, 7}}) {
    RunControl control;
    control.threads = threads;
    control.chunk = chunk;
    LibraryRand r;
    const auto eff = ComputeEfficiencies(params, SamplePoints(), r, control);
    if (reference.empty()) {
      reference = eff;
      continue;
    }
    for (int d = 0; d < kDetectorCount; ++d) {
      ASSERT_EQ(std::memcmp(eff[d].data(), reference[d].data(), eff[d].size() * sizeof(double)), 0)
          << threads << " threads, chunk " << chunk << ", detector " << d + 1;
    }
  }
}

TEST(ExactModelFastPath, HistoryCountsNotAMultipleOfTheTileUseEveryDrawOnce) {
  // 1, 7 and 300 histories: the literal form draws exactly that many.
  const DetectorGeometry g{0.2, 0, 0.12};
  const GridPoint q{0.03, -0.01, 0.11};
  for (int n : {1, 7, 300}) {
    UniformRand u;
    LibraryRand r;
    const double slow = ExactEfficiency(ExactPointOf(g, q.x, q.y, q.z), 8.6, u, r, n);
    double fast = 0;
    ExactEfficiencies(g, 8.6, &q, 1, kUniformSeed, 1, &fast, n);
    EXPECT_NEAR(fast, slow, 1e-12 * slow) << n;
    EXPECT_GT(slow, 0);
  }
}

TEST(ExactModelFiles, TheThirteenFilesInTheUsualFormats) {
  testing::ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "RPT4 MonteCarloSimCounts");
  WriteGridFile(dir / "GCoordinate.txt");
  SimulationFiles files;
  files.grid = dir / "GCoordinate.txt";
  for (int d = 0; d < kDetectorCount; ++d) files.sim[d] = dir / SimCountFileName(d + 1);
  files.joined = dir / "RPT4 MonteCarloSimCounts/MonteCarloSim.txt";
  LibraryRand library;
  RunSimulation(ExactParams(), files, library, RunControl{});
  // The same draws as the documented run: the library generator ends where it would.
  EXPECT_EQ(library.state, LibraryRand::Advance(1, 12ull * 19200 * 1001));
  const auto grid = testing::Lines(testing::ReadAll(files.grid));
  for (int d = 0; d < kDetectorCount; ++d) {
    const auto lines = testing::Lines(testing::ReadAll(files.sim[d]));
    ASSERT_EQ(lines.size(), 19202u);
    EXPECT_EQ(lines[0], "       X            Y            Z               Efficiency       Counts");
    EXPECT_EQ(lines[1], "");
    for (std::size_t i = 2; i < lines.size(); i += 211) {
      ASSERT_EQ(lines[i].size(), 13u * 3 + 20 + 1 + 15 + 1) << lines[i];
      double x, y, z, e, c;
      ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf%lf%lf%lf%lf", &x, &y, &z, &e, &c), 5);
      double gx, gy, gz;
      ASSERT_EQ(std::sscanf(grid[i].c_str(), "%*d%*f%lf%lf%lf", &gx, &gy, &gz), 3);
      EXPECT_EQ(x, gx);
      EXPECT_EQ(y, gy);
      EXPECT_EQ(z, gz);
      EXPECT_GT(e, 0);
    }
  }
  const auto rows = testing::Lines(testing::ReadAll(files.joined));
  ASSERT_EQ(rows.size(), 19202u);
  EXPECT_EQ(rows[0].substr(0, 39), "    X        Y        Z          MC-S01");
  EXPECT_EQ(PhotonModelFromName("exact"), PhotonModel::kExact);
  EXPECT_EQ(PhotonModelFromName("documented"), PhotonModel::kDocumented);
  EXPECT_FALSE(PhotonModelFromName("Exact").has_value());
}

TEST(ExactModelGeometry, InsideConeLengthCases) {
  // Cone radius 1 + z (t = 1) at the tracer's height 0, tracer at x = 0.5.
  struct Case {
    const char* what;
    double ux, uz, S, expected;
  };
  const double r2 = std::sqrt(0.5);
  const Case cases[] = {
      {"horizontal, out of the wall", 1, 0, 10, 0.5},
      {"horizontal, stopped before the wall", 1, 0, 0.2, 0.2},
      {"horizontal, backwards along -x", -1, 0, 10, 1.5},
      // Steeper than the wall, upwards: never leaves the upper nappe.
      {"steep, upwards", 0.1, std::sqrt(1 - 0.01), 7, 7},
      // Straight down: leaves through the apex plane z = -1 (radius 0 there,
      // the surface is met at z = -0.5).
      {"straight down", 0, -1, 10, 0.5},
      // Parallel to the wall's slope, outwards: the quadratic's leading term is 0.
      {"along the slope", r2, r2, 10, 1e30},
  };
  for (const Case& c : cases) {
    const double px = 0.5, g0 = 1.0, gs = c.uz * 1.0;
    const double A = c.ux * c.ux - gs * gs;
    const double B = 2 * (px * c.ux) - 2 * g0 * gs;
    const double C = px * px - g0 * g0;
    const double got = InsideConeLength(A, B, C, g0, gs, c.S);
    if (c.expected > 1e29) {
      EXPECT_NEAR(got, c.S, 1e-9) << c.what;  // stays inside: x - z stays 0.5 below 1
    } else {
      EXPECT_NEAR(got, c.expected, 1e-9) << c.what;
    }
  }
}

}  // namespace
}  // namespace rpt::montecarlo
