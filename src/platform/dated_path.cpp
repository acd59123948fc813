#include "platform/dated_path.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/paths.h"
#include "util/dated_name.h"
#include "util/error.h"

namespace platform {

DatedFile CreateDatedFile(const std::string& folder, std::size_t first_replaced) {
  using Steady = std::chrono::steady_clock;
  const auto give_up = Steady::now() + std::chrono::milliseconds(1200);
  DatedFile result;
  for (;;) {
    result.path =
        MapPath(rpt::DatedFileName(folder, AsctimeText(GetClock().Now(nullptr)), first_replaced));
    // "x": O_EXCL, so an existing file is neither truncated nor replaced.
    result.file = std::fopen(result.path.c_str(), "wx");
    result.error = errno;
    if (result.file != nullptr) {
      result.error = 0;
      return result;
    }
    if (result.error != EEXIST || Steady::now() >= give_up) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

DatedReservation::DatedReservation(const std::string& folder, std::size_t first_replaced) {
  DatedFile f = CreateDatedFile(folder, first_replaced);
  path_ = f.path;
  if (f.file == nullptr) {
    if (f.error == EEXIST) {
      throw rpt::Error(path_ + ": exists already; it is kept (start the run again a second later)");
    }
    rpt::ThrowFileError(path_, std::string("cannot be created: ") + std::strerror(f.error));
  }
  std::fclose(f.file);
}

DatedReservation::~DatedReservation() {
  if (kept_) return;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

}  // namespace platform
