// Count file -> measured relative counts (`rpt realrc`).
#include <exception>

#include "fuzz_input.h"
#include "reconstruction/relative_counts.h"

// Each input becomes a count file that is converted with 0.0 as the second argument; a
// std::exception is a normal end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = rpt::fuzz::WriteInput("counts.txt", data, size);
  try {
    rpt::reconstruction::WriteRealRelativeCounts(in, 0.0, rpt::fuzz::PathOf("rrc.txt"));
  } catch (const std::exception&) {
  }
  return 0;
}
