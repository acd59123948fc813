// Count file -> records and their counting times, as the likelihood and
// `acquire --truth` read them.
#include <exception>

#include "fuzz_input.h"
#include "reconstruction/likelihood_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = rpt::fuzz::WriteInput("counts.txt", data, size);
  try {
    const auto records = rpt::reconstruction::ReadCountRecords(in);
    rpt::reconstruction::RecordDurations(records, 0.0);
  } catch (const std::exception&) {
  }
  return 0;
}
