#pragma once
// A headless station for tests: fresh run-time and run state, the headless
// backend, a pinned clock (UTC), the simulated network, and a temporary
// workspace (the drive root) holding the five data folders as the working
// directory. The panels are loaded as start-up loads them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "app/run_state.h"
#include "app/station.h"
#include "detectors/simulated_network.h"
#include "panels/panel_ids.h"
#include "platform/clock.h"
#include "platform/headless.h"
#include "platform/paths.h"
#include "platform/userint.h"
#include "scratch_dir.h"

namespace rpt_test {

// Tuesday 31 July 2012, 14:05:33 UTC.
inline constexpr std::time_t kPinnedTime = 1343743533;

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    platform::ResetRuntime();
    app::ResetRunState();
    platform::SetBackend(&backend);
    platform::SetResourceDirectory(RPT_PANELS_DIR);
    clock = std::make_shared<platform::ManualClock>(kPinnedTime, 0);
    platform::SetClock(clock);
    network = app::InstallDefaultComponents(7);
    old_cwd = std::filesystem::current_path();
    workspace = ScratchPath("station");
    std::filesystem::remove_all(workspace);
    for (const char* folder : platform::kDataFolders)
      std::filesystem::create_directories(workspace / folder);
    std::filesystem::current_path(workspace);
    if (start_station) {
      ASSERT_EQ(app::StartStation(), 0) << platform::LastLoadError();
    }
  }

  void TearDown() override {
    app::ResetRunState();
    platform::ResetRuntime();
    platform::SetBackend(nullptr);
    platform::SetClock(nullptr);
    std::filesystem::current_path(old_cwd);
    std::error_code ec;
    std::filesystem::remove_all(workspace, ec);
  }

  static std::string ReadFile(const std::filesystem::path& path) { return ReadAll(path); }

  bool start_station = true;
  platform::HeadlessBackend backend;
  std::shared_ptr<platform::ManualClock> clock;
  std::shared_ptr<detectors::SimulatedNetwork> network;
  std::filesystem::path workspace;
  std::filesystem::path old_cwd;
};

}  // namespace rpt_test
