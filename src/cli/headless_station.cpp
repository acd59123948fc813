#include "cli/headless_station.h"

#include <filesystem>
#include <string>

#include "app/station.h"
#include "platform/userint.h"
#include "util/error.h"

namespace rpt::cli {

namespace {
std::string ExecutableDirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}
}  // namespace

platform::HeadlessBackend& StartHeadlessStation(const char* command, std::uint64_t seed,
                                                std::shared_ptr<detectors::RateModel> rates) {
  // The batch tool has no window to keep answering: its long tasks run on
  // the calling thread.
  static platform::HeadlessBackend backend(platform::HeadlessBackend::Tasks::kInline);
  platform::SetBackend(&backend);
  platform::SetResourceDirectory(ExecutableDirectory());
  app::InstallDefaultComponents(seed, std::move(rates));
  if (app::StartStation() != 0)
    throw rpt::Error(std::string(command) +
                     ": the station cannot start: " + platform::LastLoadError());
  return backend;
}

}  // namespace rpt::cli
