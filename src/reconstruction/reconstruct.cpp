#include "reconstruction/reconstruct.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <string_view>
#include <thread>
#include <vector>

#include "reconstruction/coordinate_file.h"
#include "reconstruction/method.h"
#include "reconstruction/online.h"
#include "reconstruction/relative_counts.h"
#include "util/c_locale.h"
#include "util/dated_name.h"
#include "util/error.h"
#include "util/parallel_for.h"
#include "util/physical_limits.h"
#include "util/text_table.h"
#include "util/workspace.h"

namespace rpt::reconstruction {
namespace {

constexpr int kMeasuredFields = 10 + kDetectors;

}  // namespace

std::vector<MeasuredRecord> ReadMeasuredRecords(const std::string& path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in(path);
  in.SkipHeaderLine(15, "a relative-count file: Time, Sampling Time and twelve titles");
  return rpt::ReadLinesInParallel<MeasuredRecord>(
      in, [](rpt::TextTable& piece, std::vector<MeasuredRecord>* records) {
        std::vector<std::string_view> w;
        while (piece.NextRecord(&w, kMeasuredFields)) {
          MeasuredRecord& r = records->emplace_back();
          r.hour = piece.Int(w[0], "hour", 0, 23);
          r.minute = piece.Int(w[2], "minute", 0, 59);
          r.second = piece.Int(w[4], "second", 0, 59);
          r.millisecond = piece.Int(w[6], "millisecond", 0, 999);
          r.interval_s = piece.Int(w[7], "interval seconds");
          r.interval_ms = piece.Int(w[9], "interval milliseconds");
          for (int i = 0; i < kDetectors; ++i) {
            r.rc[i] = piece.Double(w[10 + i], "relative count", 0.0, rpt::kNoUpperLimit);
          }
        }
      });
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
  // The map is read while the records are; an error in the records is
  // reported first, as when they were read one after the other.
  std::future<SimMap> map_read;
  if (job.method == Method::kMap) {
    map_read = std::async(std::launch::async, [&] {
      const rpt::CLocaleScope scope;
      return SimMap::Load(job.map_path);
    });
  }
  std::vector<MeasuredRecord> records;
  try {
    records = ReadMeasuredRecords(job.measured_path);
  } catch (...) {
    if (map_read.valid()) map_read.wait();
    throw;
  }
  SimMap map;
  if (map_read.valid()) map = map_read.get();
  if (job.method == Method::kCarpt && !job.carpt) {
    throw Error("CARPT reconstruction needs the detector setup");
  }

  CoordinateSet out(job.coordinate_path);
  out.AddCompanion(job.method == Method::kCarpt ? VideoCompanion(job.video_path)
                                                : EmptyCompanion(job.video_path));
  out.SetProvenance(job.provenance);

  // The searches are independent of one another: each thread takes a run of
  // consecutive records with a searcher of its own (a match does not depend
  // on the searcher's history, only its speed does). The map is arranged for
  // the search once; each part starts from a copy.
  std::vector<long> matches;
  if (job.method == Method::kMap) {
    matches.resize(records.size());
    const int threads = rpt::UsableCores();
    const int parts = static_cast<int>(std::min<std::size_t>(threads, records.size() / 256 + 1));
    const MapSearcher arranged(map);
    ParallelFor(parts, ParallelOptions{}, [&](int part) {
      const std::size_t begin = records.size() * part / parts;
      const std::size_t end = records.size() * (part + 1) / parts;
      MapSearcher searcher(arranged);
      for (std::size_t k = begin; k < end; ++k) {
        matches[k] = searcher.Find(records[k].rc, kOfflineMisfitBound).index;
      }
    });
  }

  // Rows go to the set a batch at a time, which formats their lines in
  // parallel; positions are taken (and reported) in record order.
  constexpr std::size_t kBatch = 1 << 15;
  std::vector<CoordinateRow> rows;
  rows.reserve(std::min(kBatch, records.size()));
  ReconstructionResult result;
  double X = 0.0, Y = 0.0, Z = 0.0;  // kept from record to record
  for (std::size_t k = 0; k < records.size(); ++k) {
    const MeasuredRecord& r = records[k];
    ++result.records;
    bool fitted = false;
    if (job.method == Method::kMap) {
      const long index = matches[k];
      if (index >= 0) {
        X = map.x(index);
        Y = map.y(index);
        Z = map.z(index);
        fitted = true;
      }
    } else {
      const CarptResult c = job.carpt(r.rc);
      if (c.ok) {
        X = LimitCarptCoordinate(c.x);
        Y = LimitCarptCoordinate(c.y);
        Z = c.z;
        fitted = true;
      }
    }
    if (!fitted) ++result.kept_previous;
    if (job.on_position) job.on_position(X, Y, Z);
    CoordinateRow& row = rows.emplace_back();
    row.time = {r.hour, r.minute, r.second, r.millisecond, r.interval_s, r.interval_ms};
    row.x = X;
    row.y = Y;
    row.z = Z;
    row.fitted = fitted;
    if (rows.size() == kBatch) {
      out.AddRows(rows);
      rows.clear();
    }
  }
  out.AddRows(rows);
  out.Commit();
  return result;
}

}  // namespace rpt::reconstruction

namespace rpt::reconstruction {
namespace {

ReconstructionOutcome RunRelativeCountMethod(Method method, const ReconstructionRequest& request) {
  ReconstructionJob job;
  job.method = method;
  job.measured_path = request.input_path;
  job.map_path = request.map_path;
  job.coordinate_path = request.coordinate_path;
  job.video_path = request.video_path;
  job.carpt = request.carpt;
  job.on_position = request.on_position;
  job.provenance = request.provenance;
  const ReconstructionResult r = Reconstruct(job);
  ReconstructionOutcome outcome;
  outcome.records = r.records;
  outcome.kept_previous = r.kept_previous;
  outcome.companions = {request.video_path};
  return outcome;
}

// The map is read once and again only when its file changes; a sample that
// no record fits shows 0, 0, 0.
class MapTracker : public OnlineTracker {
 public:
  explicit MapTracker(const OnlineContext& c) : tracker_(c.map_path) {}
  OnlineFix Track(const OnlineSample& s) override {
    const OnlinePosition p = tracker_.Track(s.shares);
    OnlineFix fix;
    fix.show = true;
    fix.fitted = p.matched;
    fix.x = p.x;
    fix.y = p.y;
    fix.z = p.z;
    return fix;
  }

 private:
  OnlineMapTracker tracker_;
};

// CARPT with the station's setup of the moment; an undefined system shows nothing.
class CarptTracker : public OnlineTracker {
 public:
  explicit CarptTracker(const OnlineContext& c) : carpt_(c.carpt) {}
  OnlineFix Track(const OnlineSample& s) override {
    OnlineFix fix;
    if (!carpt_) return fix;
    const CarptResult c = carpt_(s.shares);
    fix.show = fix.fitted = c.ok;
    fix.x = c.x;
    fix.y = c.y;
    fix.z = c.z;
    return fix;
  }

 private:
  std::function<CarptResult(const Counts12&)> carpt_;
};

}  // namespace

const MethodEntry kMapMethod = {
    "map",
    "Map search",
    MethodInput::kRelativeCounts,
    [](const ReconstructionRequest& r) { return RunRelativeCountMethod(Method::kMap, r); },
    [](const OnlineContext& c) -> std::unique_ptr<OnlineTracker> {
      return std::make_unique<MapTracker>(c);
    },
    false,
};

const MethodEntry kCarptMethod = {
    "carpt",
    "CARPT",
    MethodInput::kRelativeCounts,
    [](const ReconstructionRequest& r) { return RunRelativeCountMethod(Method::kCarpt, r); },
    [](const OnlineContext& c) -> std::unique_ptr<OnlineTracker> {
      return std::make_unique<CarptTracker>(c);
    },
    false,
};

}  // namespace rpt::reconstruction
