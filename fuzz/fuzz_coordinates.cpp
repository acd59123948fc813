// A coordinate file (trajectory), as the analysis reads it.
#include <exception>

#include "analysis/coordinate_reader.h"
#include "fuzz_input.h"

// Each input becomes a file whose header is skipped and whose records are read until Next returns
// false; a std::exception also ends the run normally.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = rpt::fuzz::WriteInput("coordinates.txt", data, size);
  try {
    rpt::analysis::CoordinateReader reader(in);
    reader.SkipHeader();
    rpt::analysis::CoordinateRecord r;
    while (reader.Next(&r)) {
    }
  } catch (const std::exception&) {
  }
  return 0;
}
