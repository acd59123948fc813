// `rpt reconstruct --method likelihood` reports its progress in percent on
// stderr, through the real executable on a small calibrated workspace.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/program_run.h"

namespace {

using rpt_test::Outcome;
using rpt_test::RunShell;

TEST(CliReconstruct, LikelihoodReportsPercentOnStderr) {
  const rpt_test::ScratchDir scratch("cli-reconstruct");
  const std::filesystem::path& dir = scratch.path();
  const std::string rpt = std::string("'") + RPT_CLI + "'";
  const std::string cd = "cd '" + dir.string() + "' && ";
  // A coarse calibration (few histories) is enough to run the fits.
  const Outcome made =
      RunShell(cd + rpt + " init >/dev/null && " + rpt + " setup setup.csv >/dev/null && " + rpt +
               " grid >/dev/null && " + rpt +
               " simulate --setup setup.csv --count-time 1 --activity 100 --histories 50 "
               ">/dev/null 2>&1 && " +
               rpt + " acquire --samples 21 --sampling-time 0.1 2>/dev/null");
  const std::string& counts = made.out;
  ASSERT_EQ(made.status, 0) << counts;
  std::string path = counts.substr(0, counts.find('\n'));
  for (const char* trajectory : {"", " --trajectory"}) {
    SCOPED_TRACE(trajectory);
    // stderr through the pipe, stdout thrown away.
    const Outcome run = RunShell(cd + rpt + " reconstruct --method likelihood --input '" + path +
                                 "' --setup setup.csv" + trajectory + " 2>&1 >/dev/null");
    const std::string& err = run.out;
    EXPECT_EQ(run.status, 0) << err;
    // Percent lines, rising, the last at 100 %, before the summary line.
    std::istringstream lines(err);
    std::string line;
    std::vector<int> percents;
    while (std::getline(lines, line)) {
      const std::string prefix = "rpt reconstruct: ";
      if (line.rfind(prefix, 0) == 0 && !line.empty() && line.back() == '%')
        percents.push_back(std::stoi(line.substr(prefix.size())));
    }
    ASSERT_FALSE(percents.empty()) << err;
    for (size_t i = 1; i < percents.size(); ++i) EXPECT_GT(percents[i], percents[i - 1]) << err;
    EXPECT_EQ(percents.back(), 100) << err;
    EXPECT_LT(err.find("rpt reconstruct: 100%\n"),
              err.find("rpt reconstruct: 20 positions written"))
        << err;
  }
}

}  // namespace
