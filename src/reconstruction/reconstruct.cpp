#include "reconstruction/reconstruct.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "reconstruction/relative_counts.h"
#include "util/atomic_file.h"
#include "util/c_locale.h"
#include "util/dated_name.h"
#include "util/error.h"
#include "util/text_table.h"
#include "util/workspace.h"

namespace rpt::reconstruction {
namespace {

constexpr int kMeasuredFields = 10 + kDetectors;

void WriteCoordinateHeader(std::FILE* f) {
  std::fprintf(f, "%10s%26s%14s%10s%10s\n\n", "Time", "Sampling Time", "X", "Y", "Z");
}

void WriteCoordinateLine(std::FILE* f, const MeasuredRecord& r, double x, double y, double z) {
  std::fprintf(f, "%2d %s %2d %s %2d %s %3d %8d %s %3d %+18.5f %+9.5f %+9.5f \n", r.hour, ":",
               r.minute, ":", r.second, ":", r.millisecond, r.interval_s, ":", r.interval_ms, x, y,
               z);
}

}  // namespace

std::vector<MeasuredRecord> ReadMeasuredRecords(const std::string& path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in(path);
  in.SkipHeaderLine(15, "a relative-count file: Time, Sampling Time and twelve titles");
  std::vector<MeasuredRecord> records;
  std::vector<std::string_view> w;
  while (in.NextRecord(&w, kMeasuredFields)) {
    MeasuredRecord r;
    r.hour = in.Int(w[0], "hour");
    r.minute = in.Int(w[2], "minute");
    r.second = in.Int(w[4], "second");
    r.millisecond = in.Int(w[6], "millisecond");
    r.interval_s = in.Int(w[7], "interval seconds");
    r.interval_ms = in.Int(w[9], "interval milliseconds");
    for (int i = 0; i < kDetectors; ++i) r.rc[i] = in.Double(w[10 + i], "relative count");
    records.push_back(r);
  }
  return records;
}

std::string CoordinateFileName(const std::string& asctime_text) {
  const std::string folder = workspace::DriveFolder(workspace::Folder::kCoordinates);
  return rpt::DatedFileName(folder, asctime_text, folder.size());
}

double LimitCarptCoordinate(double v) {
  if (v >= 0.095) v = 0.095;
  if (v <= -0.095) v = -0.09499;
  return v;
}

ReconstructionResult Reconstruct(const ReconstructionJob& job) {
  const rpt::CLocaleScope c_locale;
  const std::vector<MeasuredRecord> records = ReadMeasuredRecords(job.measured_path);
  SimMap map;
  if (job.method == Method::kMap) map = SimMap::Load(job.map_path);
  if (job.method == Method::kCarpt && !job.carpt) {
    throw Error("CARPT reconstruction needs the detector setup");
  }

  AtomicFile coordinates(job.coordinate_path);
  AtomicFile video(job.video_path);
  WriteCoordinateHeader(coordinates.get());

  ReconstructionResult result;
  double X = 0.0, Y = 0.0, Z = 0.0;  // kept from record to record
  MapSearcher searcher(map);
  for (const MeasuredRecord& r : records) {
    ++result.records;
    if (job.method == Method::kMap) {
      const MapMatch match = searcher.Find(r.rc, kOfflineMisfitBound);
      if (match.index >= 0) {
        X = map.x(match.index);
        Y = map.y(match.index);
        Z = map.z(match.index);
      } else {
        ++result.kept_previous;
      }
    } else {
      const CarptResult c = job.carpt(r.rc);
      if (c.ok) {
        X = LimitCarptCoordinate(c.x);
        Y = LimitCarptCoordinate(c.y);
        Z = c.z;
      } else {
        ++result.kept_previous;
      }
    }
    if (job.on_position) job.on_position(X, Y, Z);
    WriteCoordinateLine(coordinates.get(), r, X, Y, Z);
    if (job.method == Method::kCarpt) {
      std::fprintf(video.get(), "%9.3f %+9.5f %+9.5f %+9.5f \n",
                   r.interval_s + r.interval_ms / 1000.0, X, Y, Z);
    }
  }
  CommitAll({&coordinates, &video});
  return result;
}

}  // namespace rpt::reconstruction
