#include "acquisition/dated_file.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/userint.h"

namespace acquisition {

std::string DatedFileName(const std::string& folder, const std::string& asctime_text,
                          std::size_t first_replaced) {
  std::string name = folder + asctime_text.substr(0, 24) + ".txt";
  for (std::size_t i = first_replaced; i < name.size(); ++i) {
    if (name[i] == ' ' || name[i] == ':') name[i] = '_';
  }
  return name;
}

std::FILE* CreateDatedFile(const std::string& folder, std::size_t first_replaced, const char* what,
                           const char* consequence, std::string* path) {
  using Steady = std::chrono::steady_clock;
  const auto give_up = Steady::now() + std::chrono::milliseconds(1200);
  std::string mapped;
  int error = 0;
  for (;;) {
    mapped = platform::MapPath(DatedFileName(
        folder, platform::AsctimeText(platform::GetClock().Now(nullptr)), first_replaced));
    // "x": exclusive creation, so an earlier run's file is never truncated.
    std::FILE* file = std::fopen(mapped.c_str(), "wx");
    error = errno;
    if (file != nullptr) {
      if (path != nullptr) *path = mapped;
      return file;
    }
    if (error != EEXIST || Steady::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (path != nullptr) *path = mapped;
  std::string text =
      std::string("The ") + what + " \"" + mapped + "\" cannot be created (" +
      (error == EEXIST ? std::string("a file of that name already exists and is kept")
                       : std::string(std::strerror(error))) +
      "). " + consequence;
  std::string title = what;
  if (!title.empty())
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  MessagePopup(title.c_str(), text.c_str());
  return nullptr;
}

}  // namespace acquisition
