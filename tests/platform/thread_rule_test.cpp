// The thread rule: the panel model belongs to the user-interface thread, the
// one that reset (or first touched) the run-time. A call from any other
// thread stops the program at once, in every build type.

#include <gtest/gtest.h>

#include <thread>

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
#endif

}  // namespace
