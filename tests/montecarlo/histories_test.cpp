// Histories per position other than 1001, and runs shared between processes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "montecarlo/efficiency.h"
#include "montecarlo/fast_kernel.h"
#include "montecarlo/grid.h"
#include "montecarlo/setup_file.h"
#include "montecarlo/simulation.h"
#include "test_support.h"
#include "util/error.h"

namespace rpt::montecarlo {
namespace {

// Every 64th grid point: all levels, rings and sectors, both regimes.
const std::vector<GridPoint>& SamplePoints() {
  static const std::vector<GridPoint> points = testing::GridSample(64);
  return points;
}

// Builds a fresh value on each call, so a test can vary the history count without affecting
// another test.
SimulationParams Params(int histories) {
  SimulationParams p;
  p.activity_uci = 100;
  p.count_time_s = 1;
  p.setup = ReadSetupFile(std::string(RPT_FIXTURES_DIR) + "/montecarlo/setup.csv");
  p.histories = histories;
  return p;
}

// The setup holds centimetres while grid points are already in metres; dividing by 100 puts both
// in the same unit for BuildFrame.
DetectorFrame FrameOf(const SimulationParams& params, int d, const GridPoint& p) {
  const DetectorSetup& s = params.setup[d];
  return BuildFrame(s.x_cm / 100, s.y_cm / 100, s.z_cm / 100, p.x, p.y, p.z);
}

// Compares bytes, so even a difference in the last bit or in the sign of a zero fails. A failed
// ASSERT returns from this helper only; the calling test carries on.
void ExpectSameBits(const std::vector<std::vector<double>>& a,
                    const std::vector<std::vector<double>>& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t d = 0; d < a.size(); ++d) {
    ASSERT_EQ(a[d].size(), b[d].size()) << what;
    ASSERT_EQ(std::memcmp(a[d].data(), b[d].data(), a[d].size() * sizeof(double)), 0)
        << what << ", detector " << d + 1;
  }
}

// The documented algorithm with a longer history loop: one uniform generator
// per detector (2.0 at its start) and the library generator carried through
// every detector and point.
TEST(Histories, LiteralRunIsTheSequentialAlgorithmWithLongerLoops) {
  const std::vector<GridPoint> few(SamplePoints().begin(), SamplePoints().begin() + 12);
  for (int histories : {1, 7, 1001, 1500}) {
    const SimulationParams params = Params(histories);
    LibraryRand carried;
    std::vector<std::vector<double>> expected(kDetectorCount);
    for (int d = 0; d < kDetectorCount; ++d) {
      UniformRand u;
      for (const GridPoint& p : few) {
        expected[d].push_back(
            Efficiency(FrameOf(params, d, p), params.setup[d].mu_per_m, u, carried, histories));
      }
    }
    RunControl literal;
    literal.literal = true;
    LibraryRand process;
    ExpectSameBits(ComputeEfficiencies(params, few, process, literal), expected,
                   std::to_string(histories) + " histories");
    EXPECT_EQ(process.state, carried.state) << histories;
    // One library draw belongs to each history of each detector and point, whether or not the ray
    // hits anything: 7 histories over 12 detectors and 12 points give 1008 draws from the starting
    // state 1.
    EXPECT_EQ(carried.state, LibraryRand::Advance(1, 12ull * few.size() * histories));
  }
  // 1001 is the documented estimator itself.
  const SimulationParams params = Params(kHistoryCount);
  // Two pairs of generators let both calls start from the same states; sharing one pair would give
  // the second call different draws.
  UniformRand u1, u2;
  LibraryRand r1, r2;
  const DetectorFrame f = FrameOf(params, 0, SamplePoints()[5]);
  EXPECT_EQ(Efficiency(f, 8.6, u1, r1), Efficiency(f, 8.6, u2, r2, kHistoryCount));
}

// Counts that end inside a chain of draws, at and just past a block of drawn
// histories, and two blocks on.
TEST(Histories, FastPathAgreesWithTheLiteralPathForAnyCount) {
  std::vector<GridPoint> points;
  // Every third of the 300 sampled points leaves 100, which keeps the literal runs affordable at
  // the larger counts.
  for (std::size_t i = 0; i < SamplePoints().size(); i += 3) points.push_back(SamplePoints()[i]);
  for (int histories : {1, 17, 1024, 1025, 2050}) {
    const SimulationParams params = Params(histories);
    RunControl literal;
    literal.literal = true;
    LibraryRand a;
    const auto slow = ComputeEfficiencies(params, points, a, literal);
    // Every kernel variant the processor has (their vector widths pad the
    // last tile of a block differently).
    const KernelIsa widest = ActiveKernelIsa();
    // Walks the variants by number from 0 up to the widest, so it needs consecutive enumerators in
    // order of capability.
    for (int isa = 0; isa <= static_cast<int>(widest); ++isa) {
      ForceKernelIsa(static_cast<KernelIsa>(isa));
      LibraryRand b;
      const auto fast = ComputeEfficiencies(params, points, b, RunControl{});
      EXPECT_EQ(a.state, b.state);
      int nearAxis = 0;
      for (int d = 0; d < kDetectorCount; ++d) {
        for (std::size_t i = 0; i < points.size(); ++i) {
          if (RegimeOf(FrameOf(params, d, points[i])) == Regime::kNearAxis) ++nearAxis;
          // EXPECT rather than ASSERT matters here: an early return would skip the ForceKernelIsa
          // call after the loop and leave later tests on a narrower variant.
          EXPECT_LE(std::fabs(fast[d][i] - slow[d][i]), 1e-10 * std::fabs(slow[d][i]))
              << histories << " histories, " << KernelIsaName(static_cast<KernelIsa>(isa))
              << ", detector " << d + 1 << " point " << i;
        }
      }
      EXPECT_GT(nearAxis, 0);
    }
    ForceKernelIsa(widest);
  }
}

// More histories estimate the same efficiency (the sum is divided by the
// count actually drawn), with less scatter.
TEST(Histories, MoreHistoriesEstimateTheSameEfficiency) {
  const std::vector<GridPoint> few(SamplePoints().begin() + 100, SamplePoints().begin() + 130);
  LibraryRand a, b;
  const auto e1 = ComputeEfficiencies(Params(kHistoryCount), few, a, RunControl{});
  const auto e8 = ComputeEfficiencies(Params(8 * kHistoryCount), few, b, RunControl{});
  // Single estimates scatter too much for a 5% check, so the test compares sums over 12 detectors
  // and 30 points, 360 estimates on each side.
  double s1 = 0, s8 = 0;
  for (int d = 0; d < kDetectorCount; ++d) {
    for (std::size_t i = 0; i < few.size(); ++i) {
      s1 += e1[d][i];
      s8 += e8[d][i];
    }
  }
  ASSERT_GT(s1, 0);
  EXPECT_NEAR(s8 / s1, 1.0, 0.05);
}

TEST(Histories, ResultsDoNotDependOnThreadsChunksOrShares) {
  const std::vector<GridPoint>& points = SamplePoints();
  const int n = static_cast<int>(points.size());
  for (int histories : {3, 1001, 1500}) {
    const SimulationParams params = Params(histories);
    LibraryRand r;
    const auto whole = ComputeEfficiencies(params, points, r, RunControl{});
    struct Split {
      int shares, threads, chunk;
    };
    // The splits mix shares, threads and chunk sizes. 300 points do not divide evenly by 7, so the
    // last split also covers shares of unequal size.
    for (const Split s : {Split{1, 3, 5}, Split{2, 1, 64}, Split{3, 2, 1}, Split{7, 2, 100}}) {
      // An efficiency cannot be negative, so a point that no share fills keeps its -1.0 and fails
      // the bit comparison with the whole run.
      std::vector<std::vector<double>> joined(kDetectorCount, std::vector<double>(n, -1.0));
      int held = 0;
      for (int k = 0; k < s.shares; ++k) {
        RunControl control;
        control.threads = s.threads;
        control.chunk = s.chunk;
        control.share = RunShare{k, s.shares};
        // Each share starts its own generator, as a separate process would, and must still end in
        // the state of the whole run; otherwise a run that follows would draw different numbers
        // depending on the share.
        LibraryRand lib;
        const auto part = ComputeEfficiencies(params, points, lib, control);
        EXPECT_EQ(lib.state, r.state) << "the whole run's state, whatever the share";
        const std::vector<double> packed = PackShare(part, control.share);
        // A packed share holds one value per detector for each of its points, and no entries for
        // points that belong to other shares.
        EXPECT_EQ(packed.size(), 12u * SharePointCount(n, control.share));
        held += SharePointCount(n, control.share);
        UnpackShare(packed.data(), control.share, joined);
      }
      // The sizes must add up to n. Together with the bit comparison below, this rules out both
      // gaps and points counted in two shares.
      EXPECT_EQ(held, n);
      ExpectSameBits(
          joined, whole,
          std::to_string(histories) + " histories in " + std::to_string(s.shares) + " shares");
    }
  }
  // The literal path shared likewise gives the literal run's bits.
  const SimulationParams params = Params(5);
  RunControl literal;
  literal.literal = true;
  LibraryRand r;
  const auto whole = ComputeEfficiencies(params, points, r, literal);
  std::vector<std::vector<double>> joined(kDetectorCount, std::vector<double>(n));
  for (int k = 0; k < 3; ++k) {
    // The reference above was computed before this assignment, while the control still had its
    // default share, the whole run.
    literal.share = RunShare{k, 3};
    LibraryRand lib;
    // The vector returned by PackShare is a temporary that lives until the end of the full
    // expression, so its data pointer stays valid throughout UnpackShare.
    UnpackShare(PackShare(ComputeEfficiencies(params, points, lib, literal), literal.share).data(),
                literal.share, joined);
  }
  ExpectSameBits(joined, whole, "literal, 3 shares");
}

TEST(Histories, BadCountsAndSharesAreRefusedBeforeAnyWork) {
  const std::vector<GridPoint> few(SamplePoints().begin(), SamplePoints().begin() + 3);
  struct Case {
    int histories;
    RunShare share;
    const char* message;
  };
  // Valid share indexes run from 0 to the number of shares minus 1, so 2 of 2 is already out of
  // range. The first two cases keep the default share, so the history count alone is at fault.
  for (const Case& c : {Case{0, {}, "histories per position must be at least 1, not 0"},
                        Case{-4, {}, "histories per position must be at least 1, not -4"},
                        Case{5, {2, 2}, "run share 2 of 2 does not exist"},
                        Case{5, {-1, 2}, "run share -1 of 2 does not exist"},
                        Case{5, {0, 0}, "run share 0 of 0 does not exist"}}) {
    RunControl control;
    control.share = c.share;
    LibraryRand lib;
    try {
      ComputeEfficiencies(Params(c.histories), few, lib, control);
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The state is still the initial 1, so the refusal came before any draw and the caller can
    // reuse the generator.
    EXPECT_EQ(lib.state, 1u);
  }
  // The calibration run refuses the count before it reads the grid.
  SimulationFiles files = DefaultSimulationFiles("/nonexistent/MonteCarloSim.txt");
  files.grid = "/nonexistent/GCoordinate.txt";
  try {
    // Neither path exists, so a constructor that opened the grid first would fail with a message
    // about the file, without "at least 1".
    CalibrationRun run(Params(0), files, 1);
    ADD_FAILURE() << "0 histories accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("at least 1"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace rpt::montecarlo
