#pragma once
// `rpt reconstruct --method likelihood`: its options and its run.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace rpt::cli {

struct LikelihoodCliOptions {
  std::string input;         // count file
  std::string setup;         // detector setup CSV (positions, dead times)
  double activity_uci = 0;   // 0: free scale
  double sampling_time = 0;  // 0: from the time stamps
  bool trajectory = false;
  std::vector<int> exclude_detectors;  // 1..12
};

// Adds --input, --activity, --sampling-time, --trajectory and
// --exclude-detectors to `cmd`.
void AddLikelihoodOptions(CLI::App* cmd, LikelihoodCliOptions* o);
void RunLikelihoodReconstruct(const LikelihoodCliOptions& o);

}  // namespace rpt::cli
