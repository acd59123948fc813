// Measured relative counts, as the reconstruction reads them.
#include <exception>

#include "fuzz_input.h"
#include "reconstruction/reconstruct.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = rpt::fuzz::WriteInput("rrc.txt", data, size);
  try {
    rpt::reconstruction::ReadMeasuredRecords(in);
  } catch (const std::exception&) {
  }
  return 0;
}
