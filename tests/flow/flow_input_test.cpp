// Where the flow statistics get their velocities: the velocity companion
// (its format, read back, and its errors by file and line), and central
// differences of the positions with the noise of the uncertainty companion.

#include "flow/flow_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "../support/scratch_dir.h"
#include "flow/flow_fields.h"
#include "flow_test_support.h"
#include "reconstruction/velocity_file.h"
#include "util/error.h"

namespace {

namespace fs = std::filesystem;
using flow_test::Point;
using rpt::flow::FlowInput;

class FlowInputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rpt_test::ScratchPath("flow");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  // Five records on a line, 100 ms apart, and their velocity companion.
  void WriteRun(int velocity_records = 5, int stamp_shift_record = -1) {
    std::vector<Point> points;
    for (int i = 0; i < 5; ++i) points.push_back({0.01 * i, 0.02, 0.1, 0.1, 0, 0});
    flow_test::WriteCoordinates(Path("run.txt"), points, 100);
    std::FILE* f = std::fopen(Path("run_Velocity.txt").c_str(), "w");
    rpt::reconstruction::WriteVelocityHeader(f);
    for (int i = 0; i < velocity_records; ++i) {
      flow_test::WriteTime(f, i == stamp_shift_record ? i + 1 : i, 100);
      const double v[3] = {0.1, -0.02 * i + 0.0, 0.003}, s[3] = {0.001, 0.002, 0.003};
      rpt::reconstruction::WriteVelocityValues(f, v, s, i == 2);
    }
    std::fclose(f);
  }

  fs::path dir_;
};

TEST_F(FlowInputFiles, TheVelocityCompanionIsReadAsWritten) {
  WriteRun();
  const FlowInput in = rpt::flow::LoadFlowInput(Path("run.txt"));
  EXPECT_EQ(in.source, rpt::flow::VelocitySource::kCompanion);
  EXPECT_EQ(in.velocity_path, Path("run_Velocity.txt"));
  ASSERT_EQ(in.size(), 5u);
  EXPECT_DOUBLE_EQ(in.t[4], 0.4);
  EXPECT_DOUBLE_EQ(in.vx[3], 0.1);
  EXPECT_DOUBLE_EQ(in.vy[3], -0.06);
  EXPECT_DOUBLE_EQ(in.vz[3], 0.003);
  EXPECT_DOUBLE_EQ(in.noise_z[3], 0.003 * 0.003);
  EXPECT_TRUE(in.noise_is_posterior);  // a fitted path's: added to the statistics
  // The flagged record has neither position nor velocity.
  EXPECT_FALSE(in.has_position[2]);
  EXPECT_FALSE(in.HasVelocity(2));
  EXPECT_TRUE(in.HasVelocity(0));
}

TEST_F(FlowInputFiles, TheHeaderLineIsTheDocumentedOne) {
  WriteRun();
  std::ifstream in(Path("run_Velocity.txt"));
  std::string header, blank, record;
  std::getline(in, header);
  std::getline(in, blank);
  std::getline(in, record);
  EXPECT_EQ(header,
            "      Time             Sampling Time            VX        VY        VZ       SVX"
            "       SVY       SVZ  Flag");
  EXPECT_EQ(blank, "");
  EXPECT_EQ(record,
            " 0 :  0 :  0 :   0        0 :   0      +0.100000 +0.000000 +0.003000  0.001000"
            "  0.002000  0.003000     0 ");
}

// A companion that does not belong to its coordinate file, or holds a bad
// record, stops the read naming the companion and the line.
struct BadCompanion {
  const char* name;
  const char* replace;  // text of record line 5 (file line 5), "" to keep
  int records, shifted;
  const char* message;  // after "<dir>/run_Velocity.txt"
};

class BadCompanions : public FlowInputFiles, public ::testing::WithParamInterface<BadCompanion> {};

TEST_P(BadCompanions, NameTheFileAndLine) {
  const BadCompanion& k = GetParam();
  WriteRun(k.records, k.shifted);
  if (*k.replace) {
    std::ifstream in(Path("run_Velocity.txt"));
    std::stringstream out;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) out << (n == 5 ? k.replace : line) << "\n";
    in.close();
    std::ofstream(Path("run_Velocity.txt")) << out.str();
  }
  try {
    rpt::flow::LoadFlowInput(Path("run.txt"));
    ADD_FAILURE() << "no error";
  } catch (const rpt::Error& e) {
    EXPECT_EQ(e.what(), Path("run_Velocity.txt") + k.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCompanions,
    ::testing::Values(
        BadCompanion{"short_record", " 0 : 0 : 0 : 200 0 : 100 0.1 0.1 0.1 0.1 0.1 0", 5, -1,
                     ":5: expected 17 fields, found 16"},
        BadCompanion{"negative_deviation", " 0 : 0 : 0 : 200 0 : 100 0.1 0.1 0.1 -0.1 0.1 0.1 0", 5,
                     -1, ":5: SVX must not be negative"},
        BadCompanion{"not_a_number", " 0 : 0 : 0 : 200 0 : 100 0.1 fast 0.1 0.1 0.1 0.1 0", 5, -1,
                     ":5: VY \"fast\" is not a number"},
        BadCompanion{"flag", " 0 : 0 : 0 : 200 0 : 100 0.1 0.1 0.1 0.1 0.1 0.1 2", 5, -1,
                     ":5: the flag must be 0 or 1"},
        BadCompanion{"record_missing", "", 4, -1,
                     ": holds 4 records and its coordinate file 5; it belongs to another run"},
        BadCompanion{"other_stamp", "", 5, 3,
                     ":6: the time stamp differs from the coordinate file's (line 6); it "
                     "belongs to another run"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlowInputFiles, WithoutCompanionsPositionsAreDifferenced) {
  std::vector<Point> points;
  for (int i = 0; i < 5; ++i) points.push_back({0.01 * i * i, 0.0, 0.2 - 0.02 * i, 0, 0, 0});
  flow_test::WriteCoordinates(Path("plain.txt"), points, 250);
  const FlowInput in = rpt::flow::LoadFlowInput(Path("plain.txt"));
  EXPECT_EQ(in.source, rpt::flow::VelocitySource::kCentralDifferences);
  EXPECT_FALSE(in.noise_known);
  EXPECT_FALSE(in.noise_is_posterior);
  EXPECT_FALSE(in.HasVelocity(0));
  EXPECT_FALSE(in.HasVelocity(4));
  for (int i = 1; i < 4; ++i) {
    // x = 0.01 (t / 0.25)^2: dx/dt = 0.02 t / 0.0625; z falls 0.08 m/s.
    EXPECT_NEAR(in.vx[i], 0.02 * (0.25 * i) / 0.0625, 1e-9) << i;
    EXPECT_NEAR(in.vz[i], -0.08, 1e-9) << i;
  }
  EXPECT_NE(rpt::flow::DescribeVelocitySource(in).find("carry the position noise"),
            std::string::npos);
}

TEST_F(FlowInputFiles, AFileWithoutRecordsIsRefusedByName) {
  flow_test::WriteCoordinates(Path("empty.txt"), {}, 100);
  try {
    rpt::flow::LoadFlowInput(Path("empty.txt"));
    ADD_FAILURE() << "no error";
  } catch (const rpt::Error& e) {
    EXPECT_EQ(e.what(), Path("empty.txt") + ": holds no record; there is no flow to describe");
  }
}

// Central differences on unequal steps are the parabola's slope: exact for a
// quadratic path; a step of 0 s, or a failed neighbour, leaves no velocity.
TEST(CentralDifferences, ExactForAQuadraticOnUnequalSteps) {
  FlowInput in;
  const double times[] = {0.0, 0.1, 0.25, 0.3, 0.3, 0.5, 0.9, 1.0};
  for (double t : times) {
    in.t.push_back(t);
    in.x.push_back(0.1 + 0.2 * t - 0.3 * t * t);
    in.y.push_back(-0.05 * t);
    in.z.push_back(0.4 * t * t);
  }
  in.has_position.assign(in.size(), 1);
  in.has_position[6] = 0;
  rpt::flow::DifferencePositions(&in, nullptr);
  const bool expected[] = {false, true, true, false, false, false, false, false};
  for (std::size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(in.HasVelocity(i), expected[i]) << i;
    if (!expected[i]) continue;
    EXPECT_NEAR(in.vx[i], 0.2 - 0.6 * in.t[i], 1e-12) << i;
    EXPECT_NEAR(in.vy[i], -0.05, 1e-12) << i;
    EXPECT_NEAR(in.vz[i], 0.8 * in.t[i], 1e-12) << i;
  }
}

// A long wandering path sampled every 0.1 s, positions with independent
// errors of the stated size: the noise variance subtracted, the cells'
// deviations come much closer to those of the true velocities.
struct NoisyRun {
  FlowInput truth, noisy;
  std::vector<rpt::reconstruction::SigmaPoint> sigma;
};

NoisyRun MakeNoisyRun(double sigma_m, bool independent, double dt = 0.1) {
  const int n = 30000;
  std::mt19937 rng(7);
  std::normal_distribution<double> gauss(0.0, 1.0);
  // A sum of slow oscillations per axis with incommensurate frequencies.
  double f[3][3], ph[3][3];
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  for (int c = 0; c < 3; ++c) {
    for (int m = 0; m < 3; ++m) {
      f[c][m] = 0.05 + 0.2 * uni(rng);
      ph[c][m] = 6.283 * uni(rng);
    }
  }
  const double amp[3] = {0.025, 0.025, 0.12};
  auto at = [&](double t) {
    double p[3], v[3];
    for (int c = 0; c < 3; ++c) {
      p[c] = v[c] = 0;
      for (int m = 0; m < 3; ++m) {
        const double w = 2 * 3.14159265358979 * f[c][m];
        p[c] += amp[c] / 3 * std::sin(w * t + ph[c][m]);
        v[c] += amp[c] / 3 * w * std::cos(w * t + ph[c][m]);
      }
    }
    return Point{p[0], p[1], 0.25 + p[2], v[0], v[1], v[2]};
  };
  NoisyRun run;
  run.truth = flow_test::WithVelocities(n, dt, at);
  run.noisy = run.truth;
  // Independent errors, or errors shared by neighbours (a smoothed path whose
  // stated deviation overstates the scatter from record to record).
  std::vector<double> e[3];
  for (int c = 0; c < 3; ++c) {
    e[c].resize(n);
    double low = 0;
    for (int i = 0; i < n; ++i) {
      low = 0.98 * low + 0.2 * gauss(rng);
      e[c][i] = independent ? sigma_m * gauss(rng) : sigma_m * low;
    }
  }
  for (int i = 0; i < n; ++i) {
    run.noisy.x[i] += e[0][i];
    run.noisy.y[i] += e[1][i];
    run.noisy.z[i] += e[2][i];
  }
  run.sigma.assign(n, rpt::reconstruction::SigmaPoint{{sigma_m, sigma_m, sigma_m}, false});
  return run;
}

// RMS over the cells (well filled in the truth) of the deviations' error.
double DeviationError(const rpt::flow::FlowResult& truth, const rpt::flow::FlowResult& r) {
  double s = 0;
  long n = 0;
  const auto& g = truth.rz;
  for (int iz = 0; iz < std::min(g.nz, r.rz.nz); ++iz) {
    for (int ir = 0; ir < std::min(g.nr, r.rz.nr); ++ir) {
      const auto& t = g.cells[g.Index(ir, 0, iz)];
      const auto& x = r.rz.cells[r.rz.Index(ir, 0, iz)];
      if (!t.has_stats || !x.has_stats || t.samples < 100) continue;
      for (int k = 0; k < 3; ++k) {
        s += (x.sd[k] - t.sd[k]) * (x.sd[k] - t.sd[k]);
        ++n;
      }
    }
  }
  EXPECT_GT(n, 30);
  return std::sqrt(s / n);
}

TEST(NoiseCorrection, SubtractedNoiseBringsTheDeviationsToTheTruth) {
  NoisyRun run = MakeNoisyRun(0.003, true);
  rpt::flow::FlowOptions o;
  o.cell = 0.02;
  const auto truth = rpt::flow::ComputeFlow(run.truth, o);
  FlowInput plain = run.noisy, corrected = run.noisy;
  rpt::flow::DifferencePositions(&plain, nullptr);
  rpt::flow::DifferencePositions(&corrected, &run.sigma);
  EXPECT_TRUE(corrected.noise_known);
  for (double s : corrected.noise_scale) EXPECT_GT(s, 0.95);
  const double raw = DeviationError(truth, rpt::flow::ComputeFlow(plain, o));
  const double fixed = DeviationError(truth, rpt::flow::ComputeFlow(corrected, o));
  EXPECT_LE(fixed, 0.4 * raw) << "uncorrected " << raw << ", corrected " << fixed;
}

// The noise subtracted is the one the path shows: positions stated half as
// precise or twice as precise as they are are corrected alike.
TEST(NoiseCorrection, TheNoiseIsMeasuredFromThePathWhateverIsStated) {
  NoisyRun run = MakeNoisyRun(0.003, true);
  rpt::flow::FlowOptions o;
  o.cell = 0.02;
  const auto truth = rpt::flow::ComputeFlow(run.truth, o);
  FlowInput plain = run.noisy;
  rpt::flow::DifferencePositions(&plain, nullptr);
  const double raw = DeviationError(truth, rpt::flow::ComputeFlow(plain, o));
  for (double stated : {0.0015, 0.006}) {
    std::vector<rpt::reconstruction::SigmaPoint> sigma(
        run.sigma.size(), rpt::reconstruction::SigmaPoint{{stated, stated, stated}, false});
    FlowInput corrected = run.noisy;
    rpt::flow::DifferencePositions(&corrected, &sigma);
    const double fixed = DeviationError(truth, rpt::flow::ComputeFlow(corrected, o));
    EXPECT_LE(fixed, 0.4 * raw) << "stated " << stated << ": uncorrected " << raw << ", corrected "
                                << fixed;
  }
}

// Sampled coarsely, a path's own change of rate dominates its second
// differences; the fourth differences tell, and the correction stays
// within what the noise explains.
TEST(NoiseCorrection, ThePathsOwnMotionIsNotTakenForNoise) {
  for (double dt : {0.1, 1.0}) {
    NoisyRun run = MakeNoisyRun(0.001, true, dt);
    rpt::flow::FlowOptions o;
    o.cell = 0.02;
    FlowInput corrected = run.noisy;
    rpt::flow::DifferencePositions(&corrected, &run.sigma);
    double stated = 0, observed = 0;
    for (std::size_t i = 0; i < corrected.size(); ++i) {
      if (!corrected.HasVelocity(i)) continue;
      stated += corrected.noise_z[i];
      observed += corrected.observed_z[i];
    }
    SCOPED_TRACE(dt);
    for (double s : corrected.motion_scale) EXPECT_GT(s, dt < 0.5 ? 0.9 : 0.0);
    if (dt < 0.5) {
      EXPECT_NEAR(observed / stated, 1.0, 0.1);
      EXPECT_TRUE(corrected.noise_observed[2]);
    } else {
      EXPECT_LT(corrected.motion_scale[2], 0.5);
      EXPECT_NEAR(observed / stated, 1.0, 1e-12);  // the stated noise stands
      EXPECT_FALSE(corrected.noise_observed[2]);
      corrected.uncertainty_path = "run_Uncertainty.txt";
      EXPECT_NE(rpt::flow::DescribeVelocitySource(corrected).find("the path's own motion"),
                std::string::npos);
    }
  }
}

TEST(NoiseCorrection, PositionsScatteringLessThanStatedAreNotOverCorrected) {
  // Correlated errors of 3 mm: the record-to-record scatter is far smaller
  // than 3 mm independent errors would give.
  NoisyRun run = MakeNoisyRun(0.003, false);
  rpt::flow::FlowOptions o;
  o.cell = 0.02;
  const auto truth = rpt::flow::ComputeFlow(run.truth, o);
  FlowInput plain = run.noisy, guarded = run.noisy;
  rpt::flow::DifferencePositions(&plain, nullptr);
  rpt::flow::DifferencePositions(&guarded, &run.sigma);
  for (double s : guarded.noise_scale) EXPECT_LT(s, 0.5);
  const double raw = DeviationError(truth, rpt::flow::ComputeFlow(plain, o));
  const double guarded_error = DeviationError(truth, rpt::flow::ComputeFlow(guarded, o));
  EXPECT_LE(guarded_error, raw * 1.05 + 1e-4) << "uncorrected " << raw;
}

TEST(NoiseCorrection, FailedRecordsGiveTheirNeighboursNoVelocity) {
  NoisyRun run = MakeNoisyRun(0.003, true);
  run.sigma[100].failed = true;
  rpt::flow::DifferencePositions(&run.noisy, &run.sigma);
  EXPECT_TRUE(run.noisy.HasVelocity(98));
  EXPECT_FALSE(run.noisy.HasVelocity(99));
  EXPECT_FALSE(run.noisy.HasVelocity(100));
  EXPECT_FALSE(run.noisy.HasVelocity(101));
  EXPECT_TRUE(run.noisy.HasVelocity(102));
}

}  // namespace
