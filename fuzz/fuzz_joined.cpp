// The joined simulated-count file -> the calibration map (`rpt simrc`).
#include <exception>

#include "fuzz_input.h"
#include "reconstruction/relative_counts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = rpt::fuzz::WriteInput("MonteCarloSim.txt", data, size);
  try {
    rpt::reconstruction::WriteSimRelativeCounts(in, rpt::fuzz::PathOf("src.txt"));
  } catch (const std::exception&) {
  }
  return 0;
}
