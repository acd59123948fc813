// The analysis result files, as `rpt export`, `rpt plot` and the viewer read
// them: the first byte picks the reader (a mean or deviation file, an
// occupancy map, on one of the four planes, or the axial histogram), the
// rest is the file.
#include <exception>
#include <vector>

#include "analysis/result_files.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int pick = data[0] % 9;
  const std::string in = rpt::fuzz::WriteInput("result.txt", data + 1, size - 1);
  try {
    if (pick == 8) {
      rpt::analysis::ReadHistogramFile(in);
    } else {
      std::vector<double> col3, col4;
      const auto plane = static_cast<rpt::analysis::Plane>(pick % 4);
      rpt::analysis::ReadPlaneFile(in, plane, pick < 4 ? 4 : 3, &col3, pick < 4 ? &col4 : nullptr);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
