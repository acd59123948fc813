/*
 * Answers each tick from a map held in memory, after comparing the file's time and size with those
 * of the last load.
 */
#include "reconstruction/online.h"

#include <system_error>

#include "util/error.h"

namespace rpt::reconstruction {

OnlineMapTracker::OnlineMapTracker(std::string map_path) : path_(std::move(map_path)) {}
OnlineMapTracker::~OnlineMapTracker() = default;

void OnlineMapTracker::Refresh() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto stamp = fs::last_write_time(path_, ec);
  const auto size = ec ? 0 : fs::file_size(path_, ec);
  if (ec) {
    searcher_.reset();
    map_.reset();
    ThrowFileError(path_, "cannot be opened: " + ec.message());
  }
  if (map_ && stamp == stamp_ && size == size_) return;
  // Both are dropped before loading, so if the load throws, map_ stays null and the next call
  // tries again.
  searcher_.reset();
  map_.reset();
  auto map = std::make_unique<SimMap>(SimMap::Load(path_));
  map_ = std::move(map);
  searcher_ = std::make_unique<MapSearcher>(*map_);
  // These were read before the load, so a file whose time or size changes during it is loaded
  // again next tick.
  stamp_ = stamp;
  size_ = size;
  ++loads_;
}

OnlinePosition OnlineMapTracker::Track(const Counts12& m) {
  Refresh();
  OnlinePosition p;
  const MapMatch match = searcher_->Find(m, kOnlineMisfitBound);
  if (match.index >= 0) {
    p.matched = true;
    p.x = map_->x(match.index);
    p.y = map_->y(match.index);
    p.z = map_->z(match.index);
  }
  return p;
}

}  // namespace rpt::reconstruction
