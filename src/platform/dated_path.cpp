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
#include "util/file_system.h"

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
  using Steady = std::chrono::steady_clock;
  const auto give_up = Steady::now() + std::chrono::milliseconds(1200);
  rpt::FileSystem& fsys = rpt::CurrentFileSystem();
  // The marker first, then the name: a run killed between the two leaves
  // only a marker, which recovery removes; a run killed later leaves a
  // marker that tells recovery the empty name is a reservation.
  for (;;) {
    path_ =
        MapPath(rpt::DatedFileName(folder, AsctimeText(GetClock().Now(nullptr)), first_replaced));
    marker_ = path_ + rpt::kReservationSuffix;
    int error = 0;
    const int m = fsys.CreateExclusive(marker_);
    if (m < 0) {
      error = errno;
    } else {
      fsys.Close(m);
      const int fd = fsys.CreateExclusive(path_);
      if (fd >= 0) {
        fsys.Close(fd);
        return;
      }
      error = errno;
      fsys.Remove(marker_);
    }
    if (error != EEXIST || Steady::now() >= give_up) {
      if (error == EEXIST) {
        throw rpt::Error(path_ +
                         ": exists already; it is kept (start the run again a second later)");
      }
      rpt::ThrowFileError(path_, std::string("cannot be created: ") + std::strerror(error));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void DatedReservation::Keep() {
  kept_ = true;
  rpt::CurrentFileSystem().Remove(marker_);
}

DatedReservation::~DatedReservation() {
  if (kept_) return;
  rpt::FileSystem& fsys = rpt::CurrentFileSystem();
  fsys.Remove(path_);
  fsys.Remove(marker_);
}

}  // namespace platform
