/*
 * Checks how LaunchedAs reads a process's place in a parallel launch from environment variables.
 * Each case starts with the known launcher variables cleared, sets its own, and compares the
 * launched flag, size, rank and Shared(). The guard object then puts the caller's values back, so
 * the result is the same when the tests themselves run under a launcher.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cluster/cluster_run.h"

namespace rpt::cluster {
namespace {

// The launcher variables of the process, cleared for a case and restored.
class LauncherEnvironment {
 public:
  LauncherEnvironment() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // The value is copied before unsetenv, which may invalidate the pointer from getenv.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  ~LauncherEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        // A variable that was absent at the start is removed again, which also clears what the
        // case set.
        unsetenv(name);
      }
    }
  }
  static constexpr const char* kNames[] = {"OMPI_COMM_WORLD_SIZE", "OMPI_COMM_WORLD_RANK",
                                           "PMI_SIZE", "PMI_RANK", "PMIX_RANK"};

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(Launch, ReadsTheLaunchersEnvironment) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    bool launched;
    int size, rank;
    bool shared;
  };
  const Case cases[] = {
      {{}, false, 1, 0, false},
      {{{"OMPI_COMM_WORLD_SIZE", "3"}, {"OMPI_COMM_WORLD_RANK", "2"}}, true, 3, 2, true},
      {{{"OMPI_COMM_WORLD_SIZE", "1"}, {"OMPI_COMM_WORLD_RANK", "0"}}, true, 1, 0, false},
      {{{"PMI_SIZE", "4"}, {"PMI_RANK", "1"}}, true, 4, 1, true},
      // PMIx announces the rank only: possibly shared.
      {{{"PMIX_RANK", "0"}}, true, 0, 0, true},
      // Half a pair, or not a number, is no launch.
      {{{"OMPI_COMM_WORLD_SIZE", "2"}}, false, 1, 0, false},
      {{{"PMI_SIZE", "two"}, {"PMI_RANK", "0"}}, false, 1, 0, false},
  };
  for (const Case& c : cases) {
    // This must come before the setenv calls, since its constructor clears the same names.
    LauncherEnvironment scope;
    std::string what;
    for (const auto& [name, value] : c.env) {
      setenv(name, value, 1);
      what += std::string(name) + "=" + value + " ";
    }
    const Launch l = LaunchedAs();
    EXPECT_EQ(l.launched, c.launched) << what;
    EXPECT_EQ(l.size, c.size) << what;
    EXPECT_EQ(l.rank, c.rank) << what;
    EXPECT_EQ(l.Shared(), c.shared) << what;
  }
}

}  // namespace
}  // namespace rpt::cluster
