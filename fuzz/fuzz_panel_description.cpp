// The panel description (JSON), as the station and `rpt` load it.
#include <exception>
#include <string>

#include "platform/uir_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    platform::ParsePanelDescription(std::string(reinterpret_cast<const char*>(data), size),
                                    "fuzz.uir");
  } catch (const std::exception&) {
  }
  return 0;
}
