// The per-detector simulated-count files, through the joiner (`rpt join`):
// a fixed grid of four points, the input as all twelve detectors' files.
#include <exception>

#include "fuzz_input.h"
#include "montecarlo/simulation.h"

namespace {

const char kGrid[] =
    "Point    Radius          X            Y            Z\n\n"
    "    1  +0.00737100  +0.00731157  +0.00115804  +0.00500000 \n"
    "    2  +0.00737100  +0.00611540  +0.00370418  +0.00500000 \n"
    "    3  +0.00737100  +0.00370418  +0.00611540  +0.00500000 \n"
    "    4  +0.00737100  +0.00115804  +0.00731157  +0.00500000 \n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string grid = rpt::fuzz::WriteInput(
      "grid4.txt", reinterpret_cast<const std::uint8_t*>(kGrid), sizeof kGrid - 1);
  rpt::montecarlo::SimulationFiles files;
  files.grid = grid;
  const std::string in = rpt::fuzz::WriteInput("MCSimSen.txt", data, size);
  for (auto& f : files.sim) f = in;
  files.joined = rpt::fuzz::PathOf("MonteCarloSim.txt");
  try {
    rpt::montecarlo::JoinFiles(files);
  } catch (const std::exception&) {
  }
  return 0;
}
