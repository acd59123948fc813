// The batch fast run against the simulated detectors: the operator's path
// through the switches, and a well-formed count file of N - 1 records.

#include "acquisition/batch_run.h"

#include <sstream>

#include "acquisition/count_file.h"
#include "acquisition_fixture.h"
#include "util/error.h"

namespace {

using acq_test::AcquisitionTest;

TEST_F(AcquisitionTest, HundredSamplesWriteNinetyNineRealisticRecords) {
  acquisition::SetPauseFunction([this](int ms) { clock->Advance(ms / 1000.0); });
  std::string path = acquisition::BatchFastRun(100, 500);
  EXPECT_EQ(path, "RPT1 Counts/Tue_Jul_31_14_05_33_2012.txt");
  std::istringstream in(ReadFile(workspace / path));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.size(), 116u);
  std::getline(in, line);
  EXPECT_EQ(line, "");
  int records = 0;
  long long total = 0;
  while (std::getline(in, line)) {
    ++records;
    ASSERT_EQ(line.size(), 117u) << line;
    // Sample k + 1 is taken k half-seconds after the start.
    int ms = records * 500;
    int s = 33 + ms / 1000;
    EXPECT_EQ(line.substr(0, 18), acquisition::RecordTimeStamp(14, 5 + s / 60, s % 60, ms % 1000));
    std::istringstream fields(line.substr(21));
    int count = 0, n = 0;
    while (fields >> count) {
      EXPECT_GE(count, 0);
      total += count;
      ++n;
    }
    EXPECT_EQ(n, 12);
  }
  EXPECT_EQ(records, 99);
  EXPECT_GT(total, 99 * 12);  // tens to hundreds per detector and half-second
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(AcquisitionTest, BatchRunWithoutCountFolderFails) {
  std::filesystem::remove_all(workspace / "RPT1 Counts");
  EXPECT_THROW(acquisition::BatchFastRun(3, 0), rpt::Error);
  ASSERT_EQ(ui.messages.size(), 1u);
}

}  // namespace
