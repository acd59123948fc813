/*
 * Runs the same sample of grid points through ComputeEfficiencies in its literal and default modes
 * and compares efficiencies, printed counts and the final generator state. The comparison repeats
 * for each kernel variant the processor can run; that choice is process-wide state, so the fixture
 * puts it back after every test. The remaining tests check that thread count and chunk size leave
 * the bits unchanged, and that the library generator continues from one detector and one run into
 * the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "montecarlo/efficiency.h"
#include "montecarlo/fast_kernel.h"
#include "montecarlo/grid.h"
#include "montecarlo/setup_file.h"
#include "montecarlo/simulation.h"
#include "test_support.h"

namespace rpt::montecarlo {
namespace {

// Every 64th grid point: all levels, rings and azimuth sectors, both regimes.
const std::vector<GridPoint>& SamplePoints() {
  static const std::vector<GridPoint> points = testing::GridSample(64);
  return points;
}

SimulationParams Params() { return testing::FixtureParams(); }

std::string Printed(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

class FastPath : public ::testing::TestWithParam<KernelIsa> {
 protected:
  void TearDown() override { ForceKernelIsa(ActiveIsaBefore()); }
  // The static keeps what the first call sees, so that call must come before any ForceKernelIsa.
  // The test body makes it in its skip check, ahead of forcing a variant; later calls, including
  // TearDown's, then return the original choice.
  static KernelIsa ActiveIsaBefore() {
    static const KernelIsa isa = ActiveKernelIsa();
    return isa;
  }
};

TEST_P(FastPath, AgreesWithTheLiteralPathToRounding) {
  const KernelIsa wanted = GetParam();
  // Relies on the enumerators being ordered by capability: with kAvx2 active, the kAvx512 case
  // skips and the other two run.
  if (static_cast<int>(wanted) > static_cast<int>(ActiveIsaBefore())) {
    GTEST_SKIP() << "processor lacks " << KernelIsaName(wanted);
  }
  ForceKernelIsa(wanted);
  const SimulationParams params = Params();
  RunControl literal;
  literal.literal = true;
  LibraryRand a, b;
  const auto slow = ComputeEfficiencies(params, SamplePoints(), a, literal);
  const auto fast = ComputeEfficiencies(params, SamplePoints(), b, RunControl{});
  // Equal end states show that both modes advance the library generator equally, so a following
  // run would start from the same place.
  EXPECT_EQ(a.state, b.state);

  int nearAxis = 0, countDigits = 0, fields = 0;
  double worst = 0;
  for (int d = 0; d < kDetectorCount; ++d) {
    const DetectorGeometry g{params.setup[d].x_cm / 100, params.setup[d].y_cm / 100,
                             params.setup[d].z_cm / 100};
    for (std::size_t i = 0; i < SamplePoints().size(); ++i) {
      const GridPoint& p = SamplePoints()[i];
      if (RegimeOf(BuildFrame(g.xd, g.yd, g.zd, p.x, p.y, p.z)) == Regime::kNearAxis) ++nearAxis;
      const double s = slow[d][i], f = fast[d][i];
      if (s != 0) worst = std::max(worst, std::fabs(f - s) / std::fabs(s));
      // The bound is relative, so a literal value of 0 demands exactly 0 from the fast path, while
      // 0.01 allows a difference of 1e-12.
      ASSERT_LE(std::fabs(f - s), 1e-10 * std::fabs(s)) << "detector " << d + 1 << " point " << i;
      EXPECT_EQ(Printed("%+20.8f", f), Printed("%+20.8f", s));
      const double A = 37000.0 * params.activity_uci;
      const double dt = params.setup[d].dead_time_s;
      ++fields;
      // A count is the efficiency scaled up by the activity, so rounding noise can reach the
      // eighth decimal here although the printed efficiencies agree.
      if (Printed("%+15.8f", CountsOf(1, A, dt, f)) != Printed("%+15.8f", CountsOf(1, A, dt, s))) {
        ++countDigits;
      }
    }
  }
  EXPECT_GT(nearAxis, 0) << "the sample must reach the near-axis regime";
  // Rounding may move a count's last printed digit very rarely.
  EXPECT_LE(countDigits, 1) << "of " << fields << " count fields";
  RecordProperty("worst_relative_difference", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(Isa, FastPath,
                         ::testing::Values(KernelIsa::kScalar, KernelIsa::kAvx2,
                                           KernelIsa::kAvx512),
                         [](const auto& info) { return std::string(KernelIsaName(info.param)); });

TEST(FastPathThreads, BitIdenticalForEveryThreadCountAndChunk) {
  const SimulationParams params = Params();
  std::vector<std::vector<double>> reference;
  for (auto [threads, chunk] : {std::pair{1, 64}, {2, 1}, {3, 7}, {8, 1000}}) {
    RunControl control;
    control.threads = threads;
    control.chunk = chunk;
    // Each setting needs a fresh generator, because a run advances the one it is given and the
    // next would draw other numbers.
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

TEST(FastPathThreads, LibraryGeneratorRunsOnAcrossDetectorsAndRuns) {
  const SimulationParams params = Params();
  std::vector<GridPoint> few(SamplePoints().begin(), SamplePoints().begin() + 20);
  // Literal reference: one generator carried through two whole runs.
  LibraryRand carried;
  std::vector<std::vector<double>> expected[2];
  for (auto& run : expected) {
    run.assign(kDetectorCount, {});
    for (int d = 0; d < kDetectorCount; ++d) {
      UniformRand u;
      for (const GridPoint& p : few) {
        const DetectorFrame f = BuildFrame(params.setup[d].x_cm / 100, params.setup[d].y_cm / 100,
                                           params.setup[d].z_cm / 100, p.x, p.y, p.z);
        // The uniform generator restarts for each detector while `carried` is never reset: one run
        // takes 12 x 20 x 1001 = 240240 library draws, and the second run begins after them.
        run[d].push_back(Efficiency(f, params.setup[d].mu_per_m, u, carried));
      }
    }
  }
  LibraryRand process;
  for (const auto& run : expected) {
    const auto got = ComputeEfficiencies(params, few, process, RunControl{});
    for (int d = 0; d < kDetectorCount; ++d) {
      for (std::size_t i = 0; i < few.size(); ++i) {
        EXPECT_NEAR(got[d][i], run[d][i], 1e-10 * run[d][i]) << d << " " << i;
      }
    }
  }
  EXPECT_EQ(process.state, carried.state);
  // Were the two runs equal here, a generator wrongly restarted between runs would go unnoticed.
  EXPECT_NE(expected[0][0][0], expected[1][0][0]);
}

}  // namespace
}  // namespace rpt::montecarlo
