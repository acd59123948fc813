// A count file on a disk that fills up: the file is cut back to its last
// whole record (a torn record would make the whole file unreadable), the
// operator is told why, and the batch run fails. The file-size limit of the
// process stands in for the full disk (writes past it fail with EFBIG).

#include <signal.h>
#include <sys/resource.h>

#include <sstream>

#include "acquisition/batch_run.h"
#include "acquisition/count_file.h"
#include "acquisition_fixture.h"
#include "util/error.h"

namespace {

using acq_test::AcquisitionTest;

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lim = old_;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

struct FullDiskCase {
  rlim_t limit;
  std::size_t whole_records;
};

class FullDiskTest : public AcquisitionTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskTest, CountFileEndsOnItsLastWholeRecordAndTheRunFails) {
  const FullDiskCase c = GetParam();
  acquisition::SetPauseFunction([this](int ms) { clock->Advance(ms / 1000.0); });
  std::string message;
  {
    FileSizeLimit limit(c.limit);
    try {
      acquisition::BatchFastRun(50, 500);
      ADD_FAILURE() << "a run that could not save its records succeeded";
    } catch (const rpt::Error& e) {
      message = e.what();
    }
  }
  EXPECT_NE(message.find("cannot be written any more (File too large)"), std::string::npos)
      << message;
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, message);
  const std::string text = ReadFile(workspace / acquisition::LastCountFilePath());
  const std::size_t header = c.limit < 118 ? 0 : 118;
  EXPECT_EQ(text.size(), header + 118 * c.whole_records);
  std::istringstream in(text);
  std::string line;
  std::size_t records = 0, lines = 0;
  while (std::getline(in, line)) {
    if (++lines > 2) {
      ++records;
      EXPECT_EQ(line.size(), 117u) << line;
    }
  }
  EXPECT_EQ(records, c.whole_records);
  if (!text.empty()) {
    EXPECT_EQ(text.back(), '\n');
  }
}

// 118 header bytes, then 118 bytes per record; the stream's buffer (4 KiB)
// and the record boundaries fall at different places.
INSTANTIATE_TEST_SUITE_P(Limits, FullDiskTest,
                         ::testing::Values(FullDiskCase{50, 0}, FullDiskCase{118 + 60, 0},
                                           FullDiskCase{5000, (5000 - 118) / 118}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) {
                           return "limit" + std::to_string(info.param.limit);
                         });

}  // namespace
