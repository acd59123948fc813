// The file-system layer under faults: a result set is replaced wholly or not
// at all whichever step fails, also when the process dies at that step, and
// the next command on the workspace leaves no journal or temporary behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/scratch_dir.h"
#include "faulty_file_system.h"
#include "util/atomic_file.h"
#include "util/commit_journal.h"
#include "util/error.h"
#include "util/file_system.h"
#include "util/workspace_lock.h"

namespace rpt {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;

using rpt_test::ReadAll;
using rpt_test::WriteAll;

// A scratch folder laid out as a workspace with one data folder; both go when the object does, so
// each loop pass below starts from a clean state.
class ScratchWorkspace {
 public:
  ScratchWorkspace() { fs::create_directories(root() / "RPT3 Results"); }
  const fs::path& root() const { return scratch_.path(); }
  // Everything in the workspace that is neither a result nor the lock file.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(root())) {
      const std::string name = e.path().filename().string();
      // A result has its first ".txt" at the very end: "X-Y.txt" gives 3 + 4 = 7, its length. A
      // temporary such as "X-Y.txt.rpt-….part" also gives 7 but is longer, so it is left over.
      // Without ".txt", npos + 4 wraps to 3, which a journal's longer name does not match.
      if (e.is_regular_file() && name.find(".txt") + 4 != name.size() &&
          name != kWorkspaceLockName) {
        left.push_back(name);
      }
    }
    return left;
  }

 private:
  rpt_test::ScratchDir scratch_{"util"};
};

// A set of three results: two in the results folder (one of them new), one
// in the workspace folder itself.
struct ResultSet {
  std::vector<fs::path> paths;
  explicit ResultSet(const fs::path& root)
      : paths{root / "RPT3 Results" / "X-Y.txt", root / "RPT3 Results" / "X-Z.txt",
              root / "Summary.txt"} {}
  void WriteOld() const {
    WriteAll(paths[0], "old X-Y\n");
    WriteAll(paths[1], "old X-Z\n");
    // Summary.txt does not exist before the commit.
  }
  std::string NewText(std::size_t i) const { return "new " + std::to_string(i) + "\n"; }
  // Every temporary is open and filled before CommitAll sees the set. The unique_ptrs own the
  // files and `all` only borrows them; if anything throws, unwinding destroys them, which abandons
  // the temporaries.
  void Commit() const {
    std::vector<std::unique_ptr<AtomicFile>> files;
    std::vector<AtomicFile*> all;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      files.push_back(std::make_unique<AtomicFile>(paths[i].string()));
      std::fputs(NewText(i).c_str(), files.back()->get());
      all.push_back(files.back().get());
    }
    CommitAll(all);
  }
  // The absence of Summary.txt is part of the old state. ReadAll gives "" for a missing file, so a
  // lost result counts neither as old nor as new.
  bool AllOld() const {
    return ReadAll(paths[0]) == "old X-Y\n" && ReadAll(paths[1]) == "old X-Z\n" &&
           !fs::exists(paths[2]);
  }
  bool AllNew() const {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (ReadAll(paths[i]) != NewText(i)) return false;
    }
    return true;
  }
};

// Runs one commit without faults (fail_at and kill_at stay -1, which no call number equals) and
// returns how many calls it made. The tests below use every number from 0 up to this as a fault
// position, so a commit must make the same calls each time.
long CountCalls() {
  ScratchWorkspace ws;
  ResultSet set(ws.root());
  set.WriteOld();
  FaultyFileSystem counting;
  ScopedFileSystem scope(counting);
  set.Commit();
  return static_cast<long>(counting.calls.size());
}

TEST(FileSafety, EveryFailingStepLeavesTheSetWhollyOldOrWhollyNew) {
  const long steps = CountCalls();
  ASSERT_GT(steps, 20);  // creates, writes, syncs, links, journal, renames, folder syncs
  // Each call number is tried with both errors in a workspace of its own; a commit of 30 calls
  // would mean 60 runs.
  for (long k = 0; k < steps; ++k) {
    for (int err : {EIO, ENOSPC}) {
      ScratchWorkspace ws;
      ResultSet set(ws.root());
      set.WriteOld();
      FaultyFileSystem faulty;
      faulty.fail_at = k;
      faulty.fail_errno = err;
      std::string message;
      {
        ScopedFileSystem scope(faulty);
        try {
          set.Commit();
        } catch (const Error& e) {
          message = e.what();
        }
      }
      // The failing call is recorded before it fails, so calls[k] names it.
      const std::string step =
          "step " + std::to_string(k) + " (" + faulty.calls[k] + "): " + message;
      // Three outcomes are allowed. No message means success, and the set must be new. A message
      // that defers to the next command may leave the set mixed until recovery, so nothing is
      // checked yet. Any other error must leave the set old already and name a result file.
      const bool deferred = message.find("by the next command") != std::string::npos;
      if (message.empty()) {
        EXPECT_TRUE(set.AllNew()) << step;
      } else if (!deferred) {
        EXPECT_TRUE(set.AllOld()) << step;
        EXPECT_NE(message.find(".txt"), std::string::npos) << step;
      }
      RecoverWorkspace(ws.root().string(), {"RPT3 Results"});
      EXPECT_TRUE(set.AllOld() || set.AllNew()) << step;
      // Recovery may finish or undo a deferred commit, but must not take back one that was
      // reported as done.
      if (message.empty()) {
        EXPECT_TRUE(set.AllNew()) << step;
      }
      EXPECT_EQ(ws.Leftovers(), std::vector<std::string>{}) << step;
    }
  }
}

TEST(FileSafety, KilledAtAnyStepTheNextCommandFindsTheSetWhollyOldOrWhollyNew) {
  const long steps = CountCalls();
  int old_seen = 0, new_seen = 0;
  for (long k = 0; k < steps; ++k) {
    ScratchWorkspace ws;
    ResultSet set(ws.root());
    set.WriteOld();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child works on the parent's folder. Neither SIGKILL nor _exit runs destructors, so its
    // copy of `ws` does not remove the folder the parent still has to inspect.
    if (child == 0) {
      FaultyFileSystem faulty;
      faulty.kill_at = k;
      ScopedFileSystem scope(faulty);
      try {
        set.Commit();
      } catch (...) {
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that got through the commit exits with 0 and fails here, so passing proves that call
    // k was really reached.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << k;
    // The next command on the workspace takes the lock, which recovers.
    { WorkspaceLock lock(ws.root().string(), {"RPT3 Results"}); }
    const bool is_old = set.AllOld(), is_new = set.AllNew();
    EXPECT_TRUE(is_old || is_new) << "killed at step " << k;
    old_seen += is_old;
    new_seen += is_new;
    EXPECT_EQ(ws.Leftovers(), std::vector<std::string>{}) << "killed at step " << k;
  }
  // Killed before the journal the set stays old; after it, it is completed.
  EXPECT_GT(old_seen, 0);
  // Without both counts, a commit that left the set old at every kill would pass the checks in the
  // loop.
  EXPECT_GT(new_seen, 0);
}

TEST(FileSafety, ARenameThatFailsPutsBackTheFilesRenamedBeforeIt) {
  ScratchWorkspace ws;
  ResultSet set(ws.root());
  set.WriteOld();
  // Serves only as a recorder here: with no fault set, it lists the calls of a good commit.
  FaultyFileSystem faulty;
  {
    ScopedFileSystem scope(faulty);
    set.Commit();
  }
  // Find the third rename (of the set's last file) and fail it.
  long third = -1, renames = 0;
  for (long i = 0; i < static_cast<long>(faulty.calls.size()); ++i) {
    // The count goes up only for calls that start with "rename ". With renames at calls 20, 21 and
    // 22, `third` becomes 22.
    if (faulty.calls[i].rfind("rename ", 0) == 0 && ++renames == 3) third = i;
  }
  ASSERT_GE(third, 0);
  // The recorded run left the set new. The old state is restored, Summary.txt removed included, so
  // that the second commit repeats the same calls and `third` still points at the same rename.
  set.WriteOld();
  fs::remove(set.paths[2]);
  FaultyFileSystem failing;
  failing.fail_at = third;
  failing.fail_errno = EISDIR;
  ScopedFileSystem scope(failing);
  try {
    set.Commit();
    FAIL() << "a failed rename was reported as success";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Summary.txt: cannot be replaced"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("no file of this set was replaced"), std::string::npos)
        << e.what();
  }
  // No recovery has run in between: the failed commit itself must have put the first two files
  // back and cleaned up.
  EXPECT_TRUE(set.AllOld());
  EXPECT_EQ(ws.Leftovers(), std::vector<std::string>{});
}

TEST(FileSafety, ATargetThatIsAFolderIsRefusedBeforeAnythingIsReplaced) {
  ScratchWorkspace ws;
  ResultSet set(ws.root());
  set.WriteOld();
  fs::create_directory(set.paths[2]);
  try {
    set.Commit();
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Summary.txt: cannot be replaced: it is a folder"),
              std::string::npos)
        << e.what();
  }
  // AllOld would be false here because the folder occupies Summary.txt, so the two files are
  // compared one by one.
  EXPECT_EQ(ReadAll(set.paths[0]), "old X-Y\n");
  EXPECT_EQ(ReadAll(set.paths[1]), "old X-Z\n");
  EXPECT_EQ(ws.Leftovers(), std::vector<std::string>{});
}

TEST(FileSafety, TwoWritersOfOneFileNeverShareATemporary) {
  ScratchWorkspace ws;
  const std::string path = (ws.root() / "X-Y.txt").string();
  AtomicFile a(path);
  AtomicFile b(path);
  EXPECT_NE(a.temp_path(), b.temp_path());
  // Different letters and lengths make any mixing of the two writers show in the whole-file
  // comparisons. The last commit wins.
  const std::string big_a(100000, 'a'), big_b(50000, 'b');
  std::fputs(big_a.c_str(), a.get());
  std::fputs(big_b.c_str(), b.get());
  b.Commit();
  EXPECT_EQ(ReadAll(path), big_b);
  a.Commit();
  EXPECT_EQ(ReadAll(path), big_a);
}

TEST(FileSafety, StaleTemporariesAndCutShortJournalsAreRemovedAndNothingElse) {
  ScratchWorkspace ws;
  const fs::path results = ws.root() / "RPT3 Results";
  WriteAll(results / "X-Y.txt", "result");
  WriteAll(results / "X-Y.txt.rpt-0123456789abcdef.part", "half");
  WriteAll(results / "X-Y.txt.rpt-0123456789abcdef.bak.part", "result");
  WriteAll(ws.root() / "MCSimSen01.txt.part", "legacy");
  WriteAll(ws.root() / ".rpt-commit.rpt-00000000000000aa.journal",
           "rpt commit journal\nX-Y.txt\tX-Y.txt.rpt-1");  // cut short
  WriteAll(ws.root() / "notes.part", "the operator's own file");
  WriteAll(results / "X-Y.txt.rpt-notours.part", "not a name we make");
  fs::create_directories(ws.root() / "Downloads");
  WriteAll(ws.root() / "Downloads" / "film.txt.part", "not a data folder: left alone");
  RecoverWorkspace(ws.root().string(), {"RPT3 Results"});
  // Listed in full, since Leftovers would hide the surviving result. The order of a directory walk
  // is unspecified, hence the sort.
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(ws.root())) {
    if (e.is_regular_file()) left.push_back(e.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"X-Y.txt", "X-Y.txt.rpt-notours.part", "film.txt.part",
                                            "notes.part"}));
  EXPECT_EQ(ReadAll(results / "X-Y.txt"), "result");
}

TEST(FileSafety, ASecondProcessIsRefusedTheWorkspaceWhileTheFirstHoldsIt) {
  ScratchWorkspace ws;
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    {
      // The inner block releases the lock before _exit, which would skip the destructor. The child
      // reports that it holds the lock, then keeps it until the parent sends a byte.
      WorkspaceLock lock(ws.root().string());
      char c = 'l';
      if (::write(from_child[1], &c, 1) != 1) code = 1;
      if (::read(to_child[0], &c, 1) != 1) code = 2;
    }
    ::_exit(code);
  }
  char c = 0;
  // Blocks until the child has the lock, so the attempt below cannot come too early.
  ASSERT_EQ(::read(from_child[0], &c, 1), 1);
  try {
    WorkspaceLock second(ws.root().string());
    // ADD_FAILURE carries on, where FAIL would return and leave the child waiting for its byte.
    ADD_FAILURE() << "second writer admitted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("another rpt command or the station is writing results"),
              std::string::npos)
        << e.what();
  }
  ASSERT_EQ(::write(to_child[1], "x", 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit code 1 means the child could not report the lock, 2 that it got no byte back.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Released when the first command ends; re-entrant within one process.
  WorkspaceLock again(ws.root().string());
  WorkspaceLock nested(ws.root().string());
}

}  // namespace
}  // namespace rpt
