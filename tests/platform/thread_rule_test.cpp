// The thread rule: the panel model belongs to the user-interface thread, the
// one that reset (or first touched) the run-time. A call from any other
// thread stops the program at once, in every build type.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless.h"
#include "platform/userint.h"

namespace {

TEST(ThreadRule, TheResettingThreadIsTheInterfaceThread) {
  platform::ResetRuntime();
  EXPECT_TRUE(platform::OnInterfaceThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = platform::OnInterfaceThread(); }).join();
  EXPECT_FALSE(elsewhere);
  EXPECT_TRUE(platform::OnInterfaceThread());
}

// The headless backend runs a long task as the station does: the work on a
// thread of its own, what it posts and its progress on the interface thread
// in the order sent, done there last, and RunLongTask returns when all have
// run. Inline, everything runs on the calling thread.
TEST(ThreadRule, HeadlessLongTasksRunTheirWorkOffTheInterfaceThread) {
  using Tasks = platform::HeadlessBackend::Tasks;
  for (Tasks tasks : {Tasks::kOnThread, Tasks::kInline}) {
    platform::ResetRuntime();
    platform::HeadlessBackend backend(tasks);
    platform::SetBackend(&backend);
    bool work_on_interface = true;
    std::vector<std::string> seen;  // touched on the interface thread only
    auto note = [&](const char* what) {
      seen.push_back(std::string(what) + (platform::OnInterfaceThread() ? "" : " elsewhere"));
    };
    backend.on_progress = [&](double, const std::string& text) { note(text.c_str()); };
    platform::RunLongTask(
        "task",
        [&](platform::TaskProgress& progress) {
          work_on_interface = platform::OnInterfaceThread();
          platform::PostToInterface([&] { note("posted 1"); });
          progress.Report(0.5, "half");
          platform::PostToInterface([&] { note("posted 2"); });
        },
        [&] { note("done"); });
    EXPECT_EQ(work_on_interface, tasks == Tasks::kInline);
    EXPECT_EQ(seen, (std::vector<std::string>{"posted 1", "half", "posted 2", "done"}));
    platform::SetBackend(nullptr);
  }
}

// A failing work reaches the caller on the interface thread; done is not run.
TEST(ThreadRule, HeadlessLongTaskFailureReachesTheCaller) {
  platform::ResetRuntime();
  platform::HeadlessBackend backend;
  platform::SetBackend(&backend);
  bool done = false;
  EXPECT_THROW(platform::RunLongTask(
                   "task", [](platform::TaskProgress&) { throw std::runtime_error("broken"); },
                   [&] { done = true; }),
               std::runtime_error);
  EXPECT_FALSE(done);
  platform::SetBackend(nullptr);
}

#if RPT_THREAD_CHECK
TEST(ThreadRuleDeathTest, AModelCallOffTheInterfaceThreadStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        platform::ResetRuntime();
        std::thread([] { SetCtrlVal(1, 2, 3); }).join();
      },
      "off the user-interface thread");
}

// What makes a glue test of a command fail when its work writes a control.
TEST(ThreadRuleDeathTest, APanelCallFromALongTaskStopsTheHeadlessStation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        platform::ResetRuntime();
        platform::HeadlessBackend backend;
        platform::SetBackend(&backend);
        platform::RunLongTask(
            "task", [](platform::TaskProgress&) { SetCtrlVal(1, 2, 3); }, nullptr);
      },
      "off the user-interface thread");
}
#endif

}  // namespace
