// The detector setup CSV, as calibration and CARPT read it.
#include <exception>

#include "fuzz_input.h"
#include "reconstruction/carpt_setup_file.h"
#include "util/setup_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = rpt::fuzz::WriteInput("setup.csv", data, size);
  try {
    rpt::ReadSetupFile(in);
  } catch (const std::exception&) {
  }
  try {
    rpt::reconstruction::LoadCarptSetupCsv(in);
  } catch (const std::exception&) {
  }
  return 0;
}
