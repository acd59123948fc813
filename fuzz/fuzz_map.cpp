// The calibration map: loaded, then searched by the fast search and by the
// full scan, which must agree on the smallest misfit.
#include <cstdlib>
#include <exception>

#include "fuzz_input.h"
#include "reconstruction/sim_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in = rpt::fuzz::WriteInput("map.txt", data, size);
  try {
    const auto map = rpt::reconstruction::SimMap::Load(in);
    rpt::reconstruction::Counts12 m;
    for (int i = 0; i < 12; ++i) m[i] = (i + 1) / 78.0;
    rpt::reconstruction::MapSearcher searcher(map);
    const auto fast = searcher.Find(m, 100000.0);
    const auto full = rpt::reconstruction::ScanMap(map, m, 100000.0);
    if ((fast.index < 0) != (full.index < 0) || (fast.index >= 0 && fast.misfit != full.misfit))
      std::abort();
  } catch (const std::exception&) {
  }
  return 0;
}
