// `rpt flow` as a user runs it: the files it leaves, what it prints, and a
// bad record that stops it naming the file and line with nothing replaced.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using rpt_test::ReadAll;

// Each test starts from an empty scratch folder, and WriteRotation puts the input files there. Run
// then leaves the program's stdout and stderr in out_ and err_, where the next Run overwrites
// them, so check them before running again.
class RptFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rpt_test::ScratchPath("flow-cli");
    // A run that died before TearDown may have left files here, and these would spoil the checks
    // on which files exist.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `rpt <args>` in the scratch folder; returns the exit status.
  int Run(const std::string& args) {
    // The paths are in single quotes so that spaces in them survive, while args is left bare for
    // the shell to split into words. Changing folder first lets the tests use relative names,
    // which the messages and the sidecar are then expected to repeat.
    const std::string command =
        "cd '" + dir_.string() + "' && '" + RPT_CLI + "' " + args + " > .out 2> .err";
    const int raw = std::system(command.c_str());
    out_ = ReadAll(dir_ / ".out");
    err_ = ReadAll(dir_ / ".err");
    // std::system returns a wait status, not an exit code. The code is only meaningful after a
    // normal exit; otherwise -1 is returned, which matches no status the tests expect.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  // A tracer turning at 1 rad/s on a circle of 15 mm radius at z = 0.105 m,
  // 0.1 s per record, with its exact velocity in the companion.
  void WriteRotation(int records, const std::string& bad_line = "", int bad_at = -1) {
    // The default bad_at of -1 equals no record index, so every record is then good.
    std::FILE* c = std::fopen((dir_ / "spin.txt").c_str(), "w");
    std::FILE* v = std::fopen((dir_ / "spin_Velocity.txt").c_str(), "w");
    std::fprintf(c, "%10s%26s%14s%10s%10s\n\n", "Time", "Sampling Time", "X", "Y", "Z");
    std::fprintf(v, "%10s%26s%14s%10s%10s%10s%10s%10s%6s\n\n", "Time", "Sampling Time", "VX", "VY",
                 "VZ", "SVX", "SVY", "SVZ", "Flag");
    for (int i = 0; i < records; ++i) {
      const double t = 0.1 * i, x = 0.015 * std::cos(t), y = 0.015 * std::sin(t);
      char stamp[80];
      // The clock fields are minutes, seconds and milliseconds worked out from i. Record 615 gives
      // 1 min, 61 % 60 = 1 s and 500 ms. The hour stays 0, so the stamps hold for fewer than 36000
      // records.
      std::snprintf(stamp, sizeof stamp, "%2d %s %2d %s %2d %s %3d %8d %s %3d ", 0, ":", i / 600,
                    ":", i / 10 % 60, ":", i % 10 * 100, 0, ":", i == 0 ? 0 : 100);
      // Only the coordinate line is replaced. The companion still gets its record, so both files
      // keep the same number of lines.
      if (i == bad_at) {
        std::fprintf(c, "%s\n", bad_line.c_str());
      } else {
        std::fprintf(c, "%s%+18.5f %+9.5f %+9.5f \n", stamp, x, y, 0.105);
      }
      // At 1 rad/s the derivative of (x, y) is (-y, x), so the speed equals the radius in number:
      // 0.015 m/s.
      std::fprintf(v, "%s%+14.6f %+9.6f %+9.6f %9.6f %9.6f %9.6f %5d \n", stamp, -y, x, 0.0, 0.0,
                   0.0, 0.0, 0);
    }
    std::fclose(c);
    std::fclose(v);
  }

  fs::path dir_;
  std::string out_, err_;
};

TEST_F(RptFlow, WritesTheFlowFolderAndSummarises) {
  WriteRotation(700);
  ASSERT_EQ(Run("flow --input spin.txt --output flow --sectors 4"), 0) << err_;
  for (const char* f : {"flow_rz.csv", "flow_rtz.csv", "lagrangian.csv", "flow_rz.vti",
                        "flow_rtz.vts", "flow.provenance.json"}) {
    EXPECT_TRUE(fs::is_regular_file(dir_ / "flow" / f)) << f;
  }
  // The sidecar says how the folder was made and from which files.
  const std::string sidecar = ReadAll(dir_ / "flow" / "flow.provenance.json");
  // Plane height and velocities are not on the command line above, so this also checks that
  // settings left at their defaults are recorded.
  for (const char* part : {"\"kind\": \"flow\"", "\"sectors\": \"4\"",
                           "\"plane-height\": \"median\"", "\"velocities\": \"companion\"",
                           "\"path\": \"spin.txt\"", "\"path\": \"spin_Velocity.txt\""}) {
    EXPECT_NE(sidecar.find(part), std::string::npos) << part << " in " << sidecar;
  }
  std::istringstream rz(ReadAll(dir_ / "flow" / "flow_rz.csv"));
  std::string header, row, extra;
  std::getline(rz, header);
  std::getline(rz, row);
  EXPECT_FALSE(std::getline(rz, extra));  // one cell holds the whole path
  EXPECT_EQ(header,
            "r_m,z_m,samples,time_share,vr,vtheta,vz,sd_vr,sd_vtheta,sd_vz,se_vr,se_vtheta,se_vz,"
            "k,rs_rtheta,rs_rz,rs_thetaz,passes");
  double r, z, samples, share, vr, vtheta, vz;
  // Seven conversions must succeed, or the values compared below would be unset.
  ASSERT_EQ(std::sscanf(row.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf", &r, &z, &samples, &share, &vr,
                        &vtheta, &vz),
            7)
      << row;
  EXPECT_DOUBLE_EQ(r, 0.015);
  EXPECT_DOUBLE_EQ(z, 0.105);
  EXPECT_EQ(samples, 700);
  EXPECT_NEAR(share, 100.0, 1e-9);
  EXPECT_NEAR(vr, 0.0, 1e-5);  // the files' rounding
  // The tangential speed is 1 rad/s x 0.015 m.
  EXPECT_NEAR(vtheta, 0.015, 1e-5);
  EXPECT_NEAR(vz, 0.0, 1e-9);
  EXPECT_EQ(ReadAll(dir_ / "flow" / "flow_rtz.csv").substr(0, 20), "r_m,theta_deg,z_m,sa");
  EXPECT_NE(out_.find("circulations"), std::string::npos) << out_;
  EXPECT_NE(err_.find("velocities from \"spin_Velocity.txt\""), std::string::npos) << err_;
  EXPECT_NE(err_.find("700 records, 700 with a velocity, 1 r-z cells with statistics"),
            std::string::npos)
      << err_;
}

TEST_F(RptFlow, ABadRecordNamesFileAndLineAndReplacesNothing) {
  WriteRotation(40, " 0 :  0 :  0 : 300 0 : 100 +0.01 fast +0.1", 3);
  fs::create_directories(dir_ / "flow");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // program starts.
  std::ofstream(dir_ / "flow" / "flow_rz.csv") << "earlier results\n";
  EXPECT_EQ(Run("flow --input spin.txt --output flow"), 1);
  EXPECT_NE(err_.find("rpt: spin.txt:6: "), std::string::npos) << err_;
  EXPECT_EQ(ReadAll(dir_ / "flow" / "flow_rz.csv"), "earlier results\n");
  int files = 0;
  // Adding the bool counts regular files. Just the earlier file may remain, with no partial output
  // or temporary beside it.
  for (const auto& e : fs::directory_iterator(dir_ / "flow")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(RptFlow, OptionsOutOfRangeAndMissingInputAreRefused) {
  // The input is valid, so the first three cases can fail only because of their option.
  WriteRotation(20);
  struct Case {
    const char* args;
    const char* message;
  };
  for (const Case& c :
       {Case{"flow --input spin.txt --output f --cell 0", "rpt: --cell must be above 0 m"},
        Case{"flow --input spin.txt --output f --sectors 0", "rpt: --sectors must be from 1"},
        Case{"flow --input spin.txt --output f --min-samples 0",
             "rpt: --min-samples must be at least 1"},
        Case{"flow --input none.txt --output f", "rpt: none.txt: does not exist"}}) {
    EXPECT_EQ(Run(c.args), 1) << c.args;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the message must open stderr, but may go on, for instance with an upper limit.
    EXPECT_EQ(err_.rfind(c.message, 0), 0u) << c.args << ": " << err_;
    EXPECT_FALSE(fs::exists(dir_ / "f")) << c.args;
  }
}

}  // namespace
