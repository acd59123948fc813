// The station holds the workspace only while a command that writes results
// runs: with another process writing there it refuses with a message and
// changes nothing; once free, its next command first clears what an
// interrupted writer left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../support/station_fixture.h"
#include "app/callbacks.h"
#include "util/workspace_lock.h"

namespace {

namespace fs = std::filesystem;
using rpt_test::StationTest;

class WorkspaceLockGlueTest : public StationTest {
 protected:
  // Another writer's lock: a separate open file description conflicts like
  // another process does.
  int HoldLockElsewhere() {
    const int fd = ::open(rpt::kWorkspaceLockName, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }
  void Analyze() {
    fs::copy_file(fs::path(RPT_FIXTURES_DIR) / "analysis/three_records.txt",
                  "RPT2 Coordinates/three.txt", fs::copy_options::overwrite_existing);
    SetCtrlVal(resPanelHandle, RESPANEL_VEL_MIN, -1.0);
    SetCtrlVal(resPanelHandle, RESPANEL_VEL_MAX, 1.0);
    backend.popup_answers.push_back(std::string("RPT2 Coordinates/three.txt"));
    ASSERT_TRUE(platform::OperateControl(resPanelHandle, RESPANEL_ANALYZE));
  }
};

TEST_F(WorkspaceLockGlueTest, ASecondWriterIsRefusedAndTheStationHoldsNothingWhenIdle) {
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_OPEN_RESULTS));
  std::ofstream("RPT3 Results/X-Y.txt") << "earlier\n";
  const int other = HoldLockElsewhere();
  Analyze();
  ASSERT_EQ(backend.messages.size(), 1u);
  EXPECT_NE(backend.messages[0].text.find("another rpt command or the station is writing results"),
            std::string::npos)
      << backend.messages[0].text;
  std::ifstream in("RPT3 Results/X-Y.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "earlier");
  std::string status;
  GetCtrlVal(resPanelHandle, RESPANEL_STATUS, &status);
  EXPECT_EQ(status, "Standby");

  // The other writer died mid-write: its temporary is cleared by the next run.
  std::ofstream("RPT3 Results/X-Z.txt.rpt-00112233445566ff.part") << "half";
  ::close(other);
  backend.messages.clear();
  Analyze();
  EXPECT_TRUE(backend.messages.empty());
  EXPECT_FALSE(fs::exists("RPT3 Results/X-Z.txt.rpt-00112233445566ff.part"));
  EXPECT_TRUE(fs::exists("RPT3 Results/X-Z.txt"));
  // Idle again: another process may take the workspace.
  const int after = HoldLockElsewhere();
  ::close(after);
}

}  // namespace
