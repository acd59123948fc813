// A set whose commit fails after some files were renamed in is put back as it
// was, and that includes removing a file that did not exist before the set,
// wherever that file stands in the set: right away when the rollback
// succeeds, or by the recovery of the next command when it does not.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "util/atomic_file.h"
#include "util/commit_journal.h"
#include "util/error.h"
#include "util/file_system.h"

namespace rpt {
namespace {

// Fails the rename onto one chosen target. With `stall_rollback`, every
// rename and removal after that failure fails too, until disarmed, so the
// commit cannot undo itself and leaves the rollback to the recovery.
class FailingRename : public FileSystem {
 public:
  std::string fail_target;
  bool stall_rollback = false;
  bool failed = false;

  int Rename(const std::string& from, const std::string& to) override {
    if (to == fail_target && !failed) {
      failed = true;
      errno = EIO;
      return -1;
    }
    if (Stalled()) return -1;
    return FileSystem::Rename(from, to);
  }
  int Remove(const std::string& path) override {
    if (Stalled()) return -1;
    return FileSystem::Remove(path);
  }

 private:
  bool Stalled() {
    if (!(failed && stall_rollback)) return false;
    errno = EIO;
    return true;
  }
};

class NewFileRollbackTest : public util_test::ScratchTest {
 protected:
  static constexpr int kFiles = 3;
  std::string Name(int i) const { return "result" + std::to_string(i) + ".txt"; }

  // Every file of the set but the new one exists with its old text.
  void WriteOld(int new_at) {
    for (int i = 0; i < kFiles; ++i) {
      if (i != new_at) Write(Name(i), "old " + std::to_string(i) + "\n");
    }
  }
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> all;
    for (const std::string& name : Listing()) all[name] = Read(name);
    return all;
  }
  // Commits new texts for the whole set; returns the error message, or ""
  // when the commit succeeded.
  std::string Commit() {
    std::vector<std::unique_ptr<AtomicFile>> files;
    std::vector<AtomicFile*> all;
    for (int i = 0; i < kFiles; ++i) {
      files.push_back(std::make_unique<AtomicFile>(Path(Name(i))));
      std::fputs(("new " + std::to_string(i) + "\n").c_str(), files.back()->get());
      all.push_back(files.back().get());
    }
    try {
      CommitAll(all);
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
};

struct Case {
  int new_at;     // position of the file that did not exist before
  int failed_at;  // position of the rename that fails
};

// Every position of the new file against every failing rename; where the new
// file comes before the failure it has already been renamed in.
const Case kCases[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};

TEST_F(NewFileRollbackTest, AFailedRenameLeavesTheSetAsItWasWhereverTheNewFileStands) {
  for (const Case& c : kCases) {
    SCOPED_TRACE("new file at " + std::to_string(c.new_at) + ", rename " +
                 std::to_string(c.failed_at) + " fails");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    WriteOld(c.new_at);
    const auto before = Contents();
    FailingRename faulty;
    faulty.fail_target = Path(Name(c.failed_at));
    std::string message;
    {
      ScopedFileSystem scope(faulty);
      message = Commit();
    }
    EXPECT_EQ(message, Path(Name(c.failed_at)) +
                           ": cannot be replaced: Input/output error (no file of this set was "
                           "replaced)");
    EXPECT_EQ(Contents(), before);
  }
}

TEST_F(NewFileRollbackTest, ARollbackThatCannotFinishIsCompletedByTheRecovery) {
  for (const Case& c : kCases) {
    SCOPED_TRACE("new file at " + std::to_string(c.new_at) + ", rename " +
                 std::to_string(c.failed_at) + " fails");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    WriteOld(c.new_at);
    const auto before = Contents();
    FailingRename faulty;
    faulty.fail_target = Path(Name(c.failed_at));
    faulty.stall_rollback = true;
    std::string message;
    {
      ScopedFileSystem scope(faulty);
      message = Commit();
    }
    EXPECT_NE(message.find("put back by the next command"), std::string::npos) << message;
    const RecoveryReport report = RecoverFolder(dir_.string());
    EXPECT_EQ(report.rolled_back, 1);
    EXPECT_EQ(Contents(), before);
  }
}

}  // namespace
}  // namespace rpt
