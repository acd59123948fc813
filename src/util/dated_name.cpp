/*
 * Builds file names from asctime text, and frees names whose reservation marker was left behind.
 */
#include "util/dated_name.h"

#include <filesystem>
#include <vector>

#include "util/file_system.h"

namespace rpt {

// `first_replaced` counts from the start of the whole name, folder included: with "c:/RPT1
// Counts/" and 13, the colon at 1 and the blank at 7 stay.
std::string DatedFileName(const std::string& folder, const std::string& asctime_text,
                          std::size_t first_replaced) {
  std::string name = folder + asctime_text.substr(0, 24) + ".txt";
  for (std::size_t i = first_replaced; i < name.size(); ++i) {
    if (name[i] == ' ' || name[i] == ':') name[i] = '_';
  }
  return name;
}

int RemoveAbandonedReservations(const std::string& dir) {
  namespace fs = std::filesystem;
  const std::string suffix = kReservationSuffix;
  // Collected first, so nothing is removed while the folder is being iterated.
  std::vector<fs::path> markers;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code ec2;
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        it->is_regular_file(ec2)) {
      markers.push_back(it->path());
    }
  }
  FileSystem& fsys = CurrentFileSystem();
  int removed = 0;
  for (const fs::path& marker : markers) {
    std::string held = marker.string();
    held.resize(held.size() - suffix.size());
    // Only the empty reservation: a result renamed over it stays.
    std::error_code ec2;
    // The held name goes before its marker: if the run dies in between, the marker still leads the
    // next recovery here.
    if (fs::is_regular_file(held, ec2) && fs::file_size(held, ec2) == 0 && !ec2 &&
        fsys.Remove(held) == 0)
      ++removed;
    if (fsys.Remove(marker.string()) == 0) ++removed;
  }
  return removed;
}

}  // namespace rpt
