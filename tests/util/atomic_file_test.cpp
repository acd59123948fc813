// Result files are written to "<name>.part" and renamed over the name only
// when complete: whatever fails, the previous file stays and no temporary is
// left behind.

#include "util/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <string>

#include "scratch_dir.h"
#include "util/error.h"

namespace rpt {
namespace {

using util_test::ScratchTest;
using Names = std::vector<std::string>;

class AtomicFileTest : public ScratchTest {};

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST_F(AtomicFileTest, ReplacesOnlyOnCommit) {
  Write("r.txt", "old");
  {
    AtomicFile f(Path("r.txt"));
    std::fputs("new", f.get());
    // The temporary is the writer's own: "<name>.rpt-<16 hex>.part".
    const Names listing = Listing();
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0], "r.txt");
    EXPECT_THAT(listing[1], ::testing::MatchesRegex(R"(r\.txt\.rpt-[0-9a-f]{16}\.part)"));
    EXPECT_EQ(Read("r.txt"), "old");
    f.Commit();
  }
  EXPECT_EQ(Read("r.txt"), "new");
  EXPECT_EQ(Listing(), (Names{"r.txt"}));

  // Abandoned (an exception, a cancel): the temporary goes, the file stays.
  {
    AtomicFile f(Path("r.txt"));
    std::fputs("half", f.get());
  }
  EXPECT_EQ(Read("r.txt"), "new");
  EXPECT_EQ(Listing(), (Names{"r.txt"}));
}

TEST_F(AtomicFileTest, FailuresNameThePathAndKeepThePreviousFile) {
  // No folder: nothing can be created.
  EXPECT_EQ(ErrorOf([&] { AtomicFile f(Path("none/r.txt")); }),
            Path("none/r.txt") + ": cannot be created: No such file or directory");

  // The final name is taken by a folder: the rename fails, the temporary goes.
  std::filesystem::create_directories(dir_ / "busy" / "inside");
  EXPECT_EQ(ErrorOf([&] {
              AtomicFile f(Path("busy"));
              std::fputs("x", f.get());
              f.Commit();
            }).rfind(Path("busy") + ": cannot be replaced: ", 0),
            0u);
  EXPECT_EQ(Listing(), (Names{"busy"}));

  // A write that does not reach the disk (here: over the file-size limit,
  // as a full disk would) is found at Close, before anything is renamed.
  Write("r.txt", "old");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string error = ErrorOf([&] {
    AtomicFile f(Path("r.txt"));
    for (int i = 0; i < 1000; ++i) std::fputs("0123456789\n", f.get());
    f.Commit();
  });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_THAT(error, ::testing::StartsWith(Path("r.txt") + ": could not be written completely"));
  EXPECT_EQ(Read("r.txt"), "old");
  EXPECT_EQ(Listing(), (Names{"busy", "r.txt"}));
}

TEST_F(AtomicFileTest, CommitAllRenamesNoneWhenOneCannotBeClosed) {
  Write("a.txt", "old a");
  Write("b.txt", "old b");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  std::string error;
  {
    AtomicFile a(Path("a.txt"));
    AtomicFile b(Path("b.txt"));
    std::fputs("new a", a.get());
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 1000; ++i) std::fputs("0123456789\n", b.get());
    error = ErrorOf([&] { CommitAll({&a, &b}); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
  }
  std::signal(SIGXFSZ, previous);
  EXPECT_THAT(error, ::testing::StartsWith(Path("b.txt") + ": could not be written completely"));
  EXPECT_EQ(Read("a.txt"), "old a");
  EXPECT_EQ(Read("b.txt"), "old b");
  EXPECT_EQ(Listing(), (Names{"a.txt", "b.txt"}));
}

}  // namespace
}  // namespace rpt
