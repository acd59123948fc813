#pragma once
// Online tracking with the map: the map file is read once and kept in memory
// between timer ticks, and read again only when the file changes (another
// size or modification time), so a tick costs one fast search.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "reconstruction/sim_map.h"

namespace rpt::reconstruction {

struct OnlinePosition {
  bool matched = false;        // false: no record below the online bound
  double x = 0, y = 0, z = 0;  // metres; 0, 0, 0 when nothing matched
};

class OnlineMapTracker {
 public:
  explicit OnlineMapTracker(std::string map_path);
  ~OnlineMapTracker();

  // Loads or reloads the map if the file changed; throws rpt::Error when it
  // is missing or malformed (the cached map is then dropped).
  void Refresh();
  // One tick: Refresh(), then the best record for the shares m.
  OnlinePosition Track(const Counts12& m);

  const std::string& path() const { return path_; }
  int loads() const { return loads_; }  // how often the file was read

 private:
  std::string path_;
  std::filesystem::file_time_type stamp_{};
  std::uintmax_t size_ = 0;
  std::unique_ptr<SimMap> map_;
  std::unique_ptr<MapSearcher> searcher_;
  int loads_ = 0;
};

}  // namespace rpt::reconstruction
