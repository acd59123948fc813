// The thread rule: the panel model belongs to the user-interface thread, the
// one that reset (or first touched) the run-time. Debug builds stop a call
// from any other thread at once.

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

#ifndef NDEBUG
TEST(ThreadRuleDeathTest, AModelCallOffTheInterfaceThreadStopsADebugBuild) {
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
