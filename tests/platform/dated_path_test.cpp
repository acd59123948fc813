// Dated files are taken by exclusive creation: an existing file of the name is
// never truncated or replaced, the next second's name is taken instead, and a
// reservation that was not kept leaves nothing behind.

#include "platform/dated_path.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "../support/scratch_dir.h"
#include "../util/faulty_file_system.h"
#include "platform/clock.h"
#include "util/atomic_file.h"
#include "util/dated_name.h"
#include "util/error.h"
#include "util/workspace_lock.h"

namespace platform {
namespace {

// The calendar time moves on by one second after `calls` readings.
class SteppingClock : public Clock {
 public:
  SteppingClock(std::time_t start, int calls) : start_(start), calls_(calls) {}
  std::time_t Now(int* ms) const override {
    if (ms != nullptr) *ms = 0;
    return start_ + (reads_++ >= calls_ ? 1 : 0);
  }
  double Seconds() const override { return 0; }

 private:
  std::time_t start_;
  int calls_;
  mutable int reads_ = 0;
};

class DatedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rpt_test::ScratchPath("dated");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "RPT1 Counts");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    SetClock(nullptr);
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static std::string NameAt(std::time_t t) {
    return "RPT1 Counts/" + rpt::DatedFileName("", AsctimeText(t), 0);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_, old_;
};

TEST_F(DatedPathTest, AnExistingFileIsKeptAndTheNextSecondTaken) {
  const std::time_t t0 = 1341324333;
  SetClock(std::make_shared<SteppingClock>(t0, 1));
  std::ofstream(NameAt(t0)) << "earlier run";
  DatedFile f = CreateDatedFile("c:/RPT1 Counts/", 13);
  ASSERT_NE(f.file, nullptr);
  std::fclose(f.file);
  EXPECT_EQ(f.path, NameAt(t0 + 1));
  EXPECT_EQ(Read(NameAt(t0)), "earlier run");
}

TEST_F(DatedPathTest, AClockThatDoesNotMoveGivesUpWithoutTouchingTheFile) {
  const std::time_t t0 = 1341324333;
  SetClock(std::make_shared<ManualClock>(t0));
  std::ofstream(NameAt(t0)) << "earlier run";
  DatedFile f = CreateDatedFile("c:/RPT1 Counts/", 13);
  EXPECT_EQ(f.file, nullptr);
  EXPECT_EQ(f.error, EEXIST);
  EXPECT_EQ(Read(NameAt(t0)), "earlier run");
  try {
    DatedReservation r("c:/RPT1 Counts/", 13);
    FAIL() << "no error";
  } catch (const rpt::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              NameAt(t0) + ": exists already; it is kept (start the run again a second later)");
  }
}

TEST_F(DatedPathTest, AReservationIsRemovedUnlessKept) {
  SetClock(std::make_shared<ManualClock>(1341324333));
  std::string path;
  {
    DatedReservation r("c:/RPT1 Counts/", 13);
    path = r.path();
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  {
    DatedReservation r("c:/RPT1 Counts/", 13);
    r.Keep();
  }
  EXPECT_TRUE(std::filesystem::exists(path));
  try {
    DatedReservation r("c:/No Such Folder/", 13);
    FAIL() << "no error";
  } catch (const rpt::Error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot be created: No such file or directory"),
              std::string::npos);
  }
}

// A run that holds a dated name, writes its result through a temporary and
// keeps the name; killed at any step, the next command's recovery leaves
// either the whole result under the name or nothing: never an empty file,
// never a marker.
void ReserveWriteKeep() {
  DatedReservation r("c:/RPT1 Counts/", 13);
  rpt::AtomicFile out(r.path());
  std::fputs("result\n", out.get());
  out.Commit();
  r.Keep();
}

TEST_F(DatedPathTest, KilledAtAnyStepTheNextCommandLeavesNoEmptyReservation) {
  SetClock(std::make_shared<ManualClock>(1341324333));
  long steps = 0;
  {
    rpt::testing::FaultyFileSystem count;
    rpt::ScopedFileSystem scope(count);
    ReserveWriteKeep();
    steps = static_cast<long>(count.calls.size());
  }
  std::filesystem::remove(NameAt(1341324333));
  int whole = 0;
  for (long k = 0; k < steps; ++k) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rpt::testing::FaultyFileSystem faulty;
      faulty.kill_at = k;
      rpt::ScopedFileSystem scope(faulty);
      try {
        ReserveWriteKeep();
      } catch (...) {
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << k;
    { rpt::WorkspaceLock lock(dir_.string(), {"RPT1 Counts"}); }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "RPT1 Counts"))
      left.push_back(e.path().filename().string());
    if (left.empty()) continue;
    EXPECT_EQ(left, std::vector<std::string>{NameAt(1341324333).substr(12)}) << "step " << k;
    EXPECT_EQ(Read(NameAt(1341324333)), "result\n") << "step " << k;
    ++whole;
    std::filesystem::remove(NameAt(1341324333));
  }
  EXPECT_GT(whole, 0);  // killed after the rename, the result stays
}

}  // namespace
}  // namespace platform
