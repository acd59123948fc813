#include "platform/dated_path.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/paths.h"
#include "util/error.h"

namespace platform {

std::string FreshDatedPath(const std::function<std::string(const std::string&)>& literal_name) {
  const std::time_t first = GetClock().Now(nullptr);
  std::string path = MapPath(literal_name(AsctimeText(first)));
  if (!std::filesystem::exists(path)) return path;
  for (int i = 0; i < 75; ++i) {  // 1.5 s
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::time_t now = GetClock().Now(nullptr);
    if (now == first) continue;
    std::string next = MapPath(literal_name(AsctimeText(now)));
    if (!std::filesystem::exists(next)) return next;
  }
  throw rpt::Error(path + ": exists already; it is kept (start the run again a second later)");
}

}  // namespace platform
