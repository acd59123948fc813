// The calibration grid file (read before a simulation).
#include <exception>

#include "fuzz_input.h"
#include "montecarlo/grid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = rpt::fuzz::WriteInput("GCoordinate.txt", data, size);
  try {
    rpt::montecarlo::ReadGridFile(in, 4);
  } catch (const std::exception&) {
  }
  return 0;
}
