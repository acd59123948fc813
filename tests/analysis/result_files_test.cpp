/*
 * Runs a real analysis on a computed helix path, reads the text files back through LoadResults and
 * compares them with the grids the same run kept in memory. The fixture gives each test its own
 * folder with a complete set of results, so a test can delete or overwrite files and check what
 * the loader reports. The last test leaves the results alone and passes a hand-made coordinate
 * file to LoadTrajectory.
 */
#include "analysis/result_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/analysis_run.h"
#include "analysis/trajectory.h"
#include "util/error.h"

namespace rpt::analysis {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the file is complete before the code
// under test opens it. Existing content is replaced.
void Write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Spaces around each colon make it a field of its own: 7 fields for the clock time, 3 for the
// interval and 3 coordinates, 13 in all. The seconds part of the interval is fixed at 0, so
// interval_ms alone sets the time step.
std::string Record(int ms, double x, double y, double z, int interval_ms = 100) {
  char line[160];
  std::snprintf(line, sizeof line, "%2d %s %2d %s %2d %s %3d %8d %s %3d %+18.5f %+9.5f %+9.5f \n",
                10, ":", 15, ":", 42, ":", ms, 0, ":", interval_ms, x, y, z);
  return line;
}

// A helix through the vessel that crosses every grid.
std::string Helix(int records) {
  std::string text = "      Time             Sampling Time             X         Y         Z\n\n";
  for (int k = 0; k < records; ++k) {
    const double t = k * 0.05;
    // The remainder keeps the milliseconds below 1000. Velocities use the interval field, so the
    // clock falling back to 0 does no harm.
    text += Record(k % 1000, 0.06 * std::cos(t), 0.06 * std::sin(t), 0.3 + 0.2 * std::sin(0.1 * t));
  }
  return text;
}

class ResultFiles : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run in parallel out of each other's
    // folders.
    dir_ =
        fs::temp_directory_path() / ("rpt_result_files_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "results");
    Write(dir_ / "helix.txt", Helix(3000));
    // A step of about 0.003 m in 0.1 s gives roughly 0.015 m/s after halving, so these velocity
    // limits never clip the helix.
    params_.vel_min = -1, params_.vel_max = 1, params_.min_count = 2;
    params_.x_min = -0.02, params_.x_max = 0.02, params_.y_min = -0.02, params_.y_max = 0.02;
    params_.z_min = 0.2, params_.z_max = 0.4;
    RunAnalysis((dir_ / "helix.txt").string(), Results(), params_, {}, &grids_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Results() const { return (dir_ / "results").string(); }

  fs::path dir_;
  AnalysisParams params_;
  // Filled by the run in SetUp, so the expected values come from the same samples as the files.
  AnalysisGrids grids_;
};

// Every cell read back holds what the run computed (to the five printed
// decimals), cells at or below the minimum count hold no value, and X-Y's
// swapped columns land on the right components.
TEST_F(ResultFiles, ReadBackEqualsTheGridsCellForCell) {
  const ResultSet r = LoadResults(Results());
  EXPECT_TRUE(r.missing.empty());
  struct PlaneCase {
    Plane plane;
    const Grid* grid;
    bool swapped;  // X-Y: the grid's third entry argument is the first-axis velocity
  };
  for (const PlaneCase& c :
       {PlaneCase{Plane::kRZ, &grids_.rz, false}, PlaneCase{Plane::kXZ, &grids_.xz, false},
        PlaneCase{Plane::kYZ, &grids_.yz, false}, PlaneCase{Plane::kXY, &grids_.xy, true}}) {
    SCOPED_TRACE(PlaneName(c.plane));
    const PlaneResult& p = r.plane(c.plane);
    ASSERT_TRUE(p.has_means());
    EXPECT_EQ(p.has_deviations(), c.plane != Plane::kXY);
    EXPECT_EQ(p.has_occupancy(), c.plane != Plane::kRZ);
    int written = 0;
    for (int j = 0; j < p.na; ++j) {
      for (int i = 0; i < p.nb; ++i) {
        const auto n = c.grid->count(j, i);
        const int k = p.Index(j, i);
        // The writer lists a cell only when its count is above the minimum, so a count equal to it
        // must also read back as NaN.
        if (n <= params_.min_count) {
          EXPECT_TRUE(std::isnan(p.mean_a[k]) && std::isnan(p.mean_b[k])) << j << "," << i;
          continue;
        }
        ++written;
        // Component a is the velocity along the plane's first axis. X-Z is fed (x, z, vz, vx),
        // which puts it in sum4; X-Y is fed (x, y, vx, vy), which puts it in sum3.
        const double a = (c.swapped ? c.grid->sum3(j, i) : c.grid->sum4(j, i)) / n;
        const double b = (c.swapped ? c.grid->sum4(j, i) : c.grid->sum3(j, i)) / n;
        // Rounding to five decimals can shift a value by up to 5e-6; the small excess leaves room
        // for floating-point error.
        EXPECT_NEAR(p.mean_a[k], a, 5.1e-6) << j << "," << i;
        EXPECT_NEAR(p.mean_b[k], b, 5.1e-6) << j << "," << i;
        if (p.has_deviations()) {
          // sd3 and sd4 hold sums of squared deviations, so dividing by n gives the population
          // form. X-Y never gets here, hence no swap.
          EXPECT_NEAR(p.sd_a[k], std::sqrt(c.grid->sd4(j, i) / n), 5.1e-6);
          EXPECT_NEAR(p.sd_b[k], std::sqrt(c.grid->sd3(j, i) / n), 5.1e-6);
        }
        if (p.has_occupancy()) {
          // The divisor is the total of the whole grid, including samples in cells too sparse to
          // be listed.
          EXPECT_NEAR(p.occupancy[k], 100.0 * n / c.grid->Total(), 5.1e-6);
        }
      }
    }
    // Without this, a plane with no listed cell would pass on the NaN checks alone.
    EXPECT_GT(written, 0);
  }
  ASSERT_TRUE(r.histogram.found);
  ASSERT_EQ(r.histogram.labels.size(), 45u);
  EXPECT_EQ(r.histogram.labels.front(), "< 0.11 m");
  EXPECT_EQ(r.histogram.labels[1], "0.12 m");
  EXPECT_EQ(r.histogram.labels.back(), "> 0.54 m");
  for (int k = 0; k < 45; ++k) EXPECT_EQ(r.histogram.counts[k], grids_.histogram.count(k));
  EXPECT_EQ(r.histogram.total, grids_.histogram.Total());
}

TEST_F(ResultFiles, AFolderWithSomeFilesMissingLoadsWhatIsThereAndNamesTheRest) {
  fs::remove(dir_ / "results" / "SD-X-Z.txt");
  fs::remove(dir_ / "results" / "DXY.txt");
  fs::remove(dir_ / "results" / "Axial Segregation Complete.txt");
  const ResultSet r = LoadResults(Results());
  // The vector comparison also fixes the order of the names, which differs from the order of
  // removal above.
  EXPECT_EQ(r.missing,
            (std::vector<std::string>{"Axial Segregation Complete.txt", "DXY.txt", "SD-X-Z.txt"}));
  EXPECT_TRUE(r.xz.has_means());
  EXPECT_TRUE(r.xz.has_occupancy());
  EXPECT_FALSE(r.xz.has_deviations());
  EXPECT_TRUE(r.xy.has_means());
  EXPECT_FALSE(r.xy.has_occupancy());
  EXPECT_FALSE(r.histogram.found);

  // Three of these files are already gone; fs::remove returns false for them and does not throw.
  for (const char* name : kResultFiles) fs::remove(dir_ / "results" / name);
  try {
    LoadResults(Results());
    ADD_FAILURE() << "an empty folder loaded";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("none of the analysis result files"), std::string::npos);
  }
  EXPECT_THROW(LoadResults((dir_ / "no such folder").string()), Error);
}

TEST_F(ResultFiles, AMalformedFileIsNamedWithItsLine) {
  struct Case {
    const char* file;
    std::string text;
    std::string where;  // "<file>:<line>"
    std::string what;
  };
  const std::string good = "    +0.50    +10.00  +0.10000  +0.20000\n";
  const Case cases[] = {
      {"R-Z.txt", good + "    +1.00    +10.00  +0.10000\n", "R-Z.txt:2", "expected 4 numbers"},
      {"R-Z.txt", good + "    +1.00    +10.00  +0.1x000  +0.20000\n", "R-Z.txt:2",
       "is not a number"},
      {"R-Z.txt", good + "    +0.30    +10.00  +0.10000  +0.20000\n", "R-Z.txt:2", "no cell"},
      {"SD-R-Z.txt", good + good, "SD-R-Z.txt:2", "listed twice"},
      {"X-Z.txt", "    -9.50    +60.00  +0.10000  +0.20000 \n", "X-Z.txt:1", "no cell"},
      {"DXZ.txt", "    +0.00    +10.00  +0.10000  +0.20000 \n", "DXZ.txt:1", "expected 3 numbers"},
      {"Axial Segregation Complete.txt",
       "Height Interval Occurrences Percentage\n\n  < 0.11 m  x 1.0\n",
       "Axial Segregation Complete.txt:3", "height class"},
      {"Axial Segregation Complete.txt", "Height Interval Occurrences Percentage\n\n",
       "Axial Segregation Complete.txt:", "Total Detections"},
      {"Axial Segregation Complete.txt",
       "Height Interval Occurrences Percentage\n\n  < 0.11 m  1e300 1.0\n",
       "Axial Segregation Complete.txt:3", "the count 1e300 is above 1000000000000000 detections"},
      {"Axial Segregation Complete.txt",
       "Height Interval Occurrences Percentage\n\nTotal Detections 1e300\n",
       "Axial Segregation Complete.txt:3", "the total 1e300 is above 1000000000000000 detections"},
      {"R-Z.txt", "    +0.50    +10.00  +0.1\x1b[2J  +0.20000\n", "R-Z.txt:1",
       "\"+0.1\\x1B[2J\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh run rewrites the full set, so the file damaged by the previous case cannot cause
    // this case's error.
    RunAnalysis((dir_ / "helix.txt").string(), Results(), params_);
    Write(dir_ / "results" / c.file, c.text);
    try {
      LoadResults(Results());
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.where), std::string::npos) << message;
      EXPECT_NE(message.find(c.what), std::string::npos) << message;
    }
  }
}

// Times add up the intervals; velocities follow the analysis's half-step rule
// without limits; the first record and a zero interval have none.
TEST_F(ResultFiles, TrajectoryTimesAndVelocities) {
  std::string text = "      Time             Sampling Time             X         Y         Z\n\n";
  // The last record's clock reads 200 ms but its interval is 200 ms after 0.1 s, so the expected
  // time of 0.3 s can only come from adding intervals. The first record's own interval is not
  // counted.
  text += Record(0, 0.0, 0.0, 0.2, 100);
  text += Record(100, 0.002, 0.0, 0.2, 100);
  text += Record(100, 0.002, 0.0, 0.2, 0);
  text += Record(200, 0.202, 0.0, 0.2, 200);
  Write(dir_ / "t.txt", text);
  const Trajectory t = LoadTrajectory((dir_ / "t.txt").string());
  ASSERT_EQ(t.size(), 4u);
  EXPECT_DOUBLE_EQ(t.time[0], 0.0);
  EXPECT_DOUBLE_EQ(t.time[1], 0.1);
  EXPECT_DOUBLE_EQ(t.time[2], 0.1);
  EXPECT_DOUBLE_EQ(t.time[3], 0.3);
  EXPECT_DOUBLE_EQ(t.sampling_time[3], 0.2);
  EXPECT_TRUE(std::isnan(t.vx[0]));
  EXPECT_NEAR(t.vx[1], 0.01, 1e-12);
  EXPECT_TRUE(std::isnan(t.vx[2]));
  // 0.2 m in 0.2 s is 1 m/s, halved to 0.5.
  EXPECT_NEAR(t.vx[3], 0.5, 1e-12);  // beyond any panel limit: not clamped here
  EXPECT_NEAR(t.Speed(3), 0.5, 1e-12);
}

}  // namespace
}  // namespace rpt::analysis
