// ParallelFor: every item exactly once whatever the thread count, the first
// failure rethrown after all threads end, cancel honoured, progress on the
// calling thread only.

#include "util/parallel_for.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rpt {
namespace {

TEST(ParallelFor, RunsEveryItemOnceForAnyThreadCount) {
  for (int threads : {1, 2, 3, 8, 0}) {
    std::vector<int> runs(1000, 0);
    ParallelOptions options;
    options.threads = threads;
    const int done = ParallelFor(static_cast<int>(runs.size()), options, [&](int i) { ++runs[i]; });
    EXPECT_EQ(done, 1000);
    for (int r : runs) ASSERT_EQ(r, 1) << threads << " threads";
  }
  EXPECT_EQ(ParallelFor(0, ParallelOptions{}, [](int) { FAIL(); }), 0);
}

TEST(ParallelFor, RethrowsTheFailureAndStopsFurtherItems) {
  // On one thread the stop is exact: nothing after the failing item starts.
  // With two, the other thread may legitimately run on until the failure is
  // recorded, so only the rethrow is certain there.
  for (int threads : {1, 2}) {
    std::atomic<int> started{0};
    ParallelOptions options;
    options.threads = threads;
    EXPECT_THROW(ParallelFor(100000, options,
                             [&](int i) {
                               ++started;
                               if (i == 10) throw std::runtime_error("item 10");
                             }),
                 std::runtime_error)
        << threads << " threads";
    if (threads == 1) {
      EXPECT_EQ(started.load(), 11);
    }
  }
}

TEST(ParallelFor, CancelStopsClaimingItems) {
  // Items after the one that cancels wait for the cancel, so however the two
  // threads are scheduled, each finishes at most the item it holds: items
  // 0..5 plus at most one more.
  std::atomic<bool> cancel{false};
  ParallelOptions options;
  options.threads = 2;
  options.cancel = &cancel;
  const int done = ParallelFor(100000, options, [&](int i) {
    if (i == 5) cancel.store(true);
    while (i > 5 && !cancel.load()) std::this_thread::yield();
  });
  EXPECT_GE(done, 6);
  EXPECT_LE(done, 7);
}

TEST(ParallelFor, ReportsProgressOnTheCallingThreadOnly) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> release{false};
  int reports = 0;
  ParallelOptions options;
  options.threads = 2;
  options.interval = std::chrono::milliseconds(1);
  options.progress = [&](int finished) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_GE(finished, 0);
    if (++reports >= 3) release.store(true);
  };
  ParallelFor(4, options, [&](int) {
    while (!release.load()) std::this_thread::yield();
  });
  EXPECT_GE(reports, 3);
}

TEST(ParallelFor, AFailingProgressReportStillJoinsTheWorkers) {
  ParallelOptions options;
  options.threads = 2;
  options.progress = [](int) { throw std::runtime_error("report"); };
  std::atomic<int> started{0};
  EXPECT_THROW(ParallelFor(1000, options,
                           [&](int) {
                             ++started;
                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                           }),
               std::runtime_error);
  EXPECT_LT(started.load(), 1000);
}

// Threads are kept between loops: loops run at the same time from several
// threads, and loops inside items, each get all their threads (items that
// wait for one another finish) and every item exactly once.
TEST(ParallelFor, LoopsAtTheSameTimeAndInsideItemsEachGetTheirThreads) {
  constexpr int kCallers = 4;
  std::vector<std::vector<int>> runs(kCallers, std::vector<int>(64, 0));
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 20; ++round) {
        ParallelOptions two;
        two.threads = 2;
        // The two items meet: each waits until the other has started.
        std::atomic<int> arrived{0};
        ParallelFor(2, two, [&](int) {
          ++arrived;
          while (arrived.load() < 2) std::this_thread::yield();
        });
        ParallelFor(8, two, [&](int outer) {
          ParallelFor(8, two, [&](int inner) { ++runs[c][outer * 8 + inner]; });
        });
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (const auto& r : runs) {
    for (int n : r) ASSERT_EQ(n, 20);
  }
}

// A child made by fork() has none of the kept threads of its parent; its
// loops still get all their threads.
TEST(ParallelFor, AForkedChildGetsThreadsOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer ends a child that starts threads after a fork of a
  // threaded parent, which is exactly what this test does.
  GTEST_SKIP() << "threads after fork are not supported under the thread sanitizer";
#endif
  ParallelOptions two;
  two.threads = 2;
  ParallelFor(4, two, [](int) {});  // the parent now keeps a thread
  // which goes back to waiting for work just after the loop returns.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> arrived{0};
    ParallelFor(2, two, [&](int) {
      ++arrived;
      while (arrived.load() < 2) std::this_thread::yield();
    });
    ::_exit(arrived.load() == 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace rpt
