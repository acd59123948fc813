#include "analysis/analysis_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <vector>

#include "analysis/coordinate_reader.h"
#include "analysis/record_pipe.h"
#include "analysis/result_writers.h"
#include "util/atomic_file.h"
#include "util/c_locale.h"
#include "util/error.h"
#include "util/parallel_for.h"

namespace rpt::analysis {

namespace {

constexpr long kProgressEvery = 1 << 16;

std::string Join(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  if (dir.back() == '/' || dir.back() == '\\') return dir + name;
  return dir + "/" + name;
}

// One pass over the file; `sink` takes every segment sample.
template <typename Sink>
SegmentFormer Pass(const std::string& path, const AnalysisParams& p, const AnalysisOptions& o,
                   int pass, Sink&& sink) {
  SegmentFormer former(p.vel_min, p.vel_max);
  SegmentSample sample;
  const std::string text = "Pass " + std::to_string(pass) + " of 2";
  long until_report = kProgressEvery;
  auto take = [&](const CoordinateRecord& record, double fraction) {
    if (former.Add(record, &sample)) sink(sample, record);
    if (--until_report == 0) {
      until_report = kProgressEvery;
      if (o.cancelled && o.cancelled()) throw Cancelled();
      if (o.progress) o.progress((pass - 1 + fraction) / 2.0, text);
    }
  };
  if (o.read_ahead) {
    RecordPipe pipe(path);
    while (const std::vector<CoordinateRecord>* block = pipe.Next()) {
      for (const CoordinateRecord& record : *block) take(record, pipe.Fraction());
    }
  } else {
    CoordinateReader reader(path);
    reader.SkipHeader();
    CoordinateRecord record;
    while (reader.Next(&record)) take(record, reader.Fraction());
  }
  return former;
}

// --- read once ---

// A record as both passes take it: 40 bytes.
struct TrackPoint {
  double x, y, z, dt;
  double rm;  // radius of the midpoint with the previous record (when dt > 0)
};

// Whole lines of the file, parsed on their own; the track is the list of
// pieces in file order.
struct Piece {
  std::string text;
  long first_line = 0;
  std::vector<TrackPoint> points;
  std::vector<std::uint32_t> lines;  // of each record, after first_line
  std::exception_ptr error;          // the first bad record of the piece
};

using Track = std::vector<std::unique_ptr<Piece>>;

void ParsePiece(const std::string& path, Piece& piece) {
  piece.points.clear();
  piece.lines.clear();
  piece.error = nullptr;
  try {
    const char* p = piece.text.data();
    const char* const end = p + piece.text.size();
    std::uint32_t line = 0;
    CoordinateRecord r;
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
      if (nl == nullptr) nl = end;
      if (CoordinateReader::ParseLine(path, std::string_view(p, nl - p), piece.first_line + line,
                                      &r)) {
        const double dt = SegmentFormer::TimeStep(r);
        double rm = 0;
        if (!piece.points.empty() && dt > 0) {
          rm =
              SegmentFormer::MidpointRadius(piece.points.back().x, piece.points.back().y, r.x, r.y);
        }
        piece.points.push_back({r.x, r.y, r.z, dt, rm});
        piece.lines.push_back(line);
      }
      p = nl + 1;
      ++line;
    }
  } catch (...) {
    piece.error = std::current_exception();
  }
  std::string().swap(piece.text);
}

void Poll(const AnalysisOptions& o, double fraction, const std::string& text) {
  if (o.cancelled && o.cancelled()) throw Cancelled();
  if (o.progress) o.progress(fraction, text);
}

// Reads the whole file, a few pieces at a time parsed in parallel. The first
// bad record in file order is the one reported, as with the streaming read.
// A few pieces of whole lines taken from the reader, and the read error
// that ended them, if any (raised after the errors of their own lines).
struct Batch {
  std::vector<std::unique_ptr<Piece>> pieces;
  std::exception_ptr read_error;
  bool last = false;
  double fraction = 0;
};

Batch TakeBatch(CoordinateReader& reader, std::size_t piece_bytes) {
  constexpr std::size_t kPiecesAtOnce = 4;
  Batch batch;
  try {
    while (batch.pieces.size() < kPiecesAtOnce) {
      batch.pieces.push_back(std::make_unique<Piece>());
      Piece& piece = *batch.pieces.back();
      piece.text.reserve(piece_bytes + 256);
      if (!reader.NextLines(&piece.text, &piece.first_line, piece_bytes)) {
        batch.pieces.pop_back();
        batch.last = true;
        break;
      }
    }
  } catch (...) {
    batch.read_error = std::current_exception();
    batch.last = true;
    if (batch.pieces.back()->text.empty()) batch.pieces.pop_back();  // else its lines come first
  }
  batch.fraction = reader.Fraction();
  return batch;
}

// Reads the whole file: while the pieces of one batch are parsed in parallel,
// the next batch is taken from the file. The first bad record in file order
// is the one reported, as with the streaming read.
Track ReadTrack(const std::string& path, const AnalysisOptions& o) {
  CoordinateReader reader(path);
  reader.SkipHeader();
  Track track;
  const std::string text = "Pass 1 of 2";
  Batch batch = TakeBatch(reader, o.piece_bytes);
  for (;;) {
    std::future<Batch> next;
    if (!batch.last) {
      next = std::async(std::launch::async, [&] { return TakeBatch(reader, o.piece_bytes); });
    }
    ParallelFor(static_cast<int>(batch.pieces.size()), ParallelOptions{},
                [&](int k) { ParsePiece(path, *batch.pieces[k]); });
    for (auto& piece : batch.pieces) {
      if (piece->error) std::rethrow_exception(piece->error);  // waits for `next` first
      if (piece->points.empty()) continue;
      // The first record's midpoint is with the last record of the piece before.
      TrackPoint& first = piece->points.front();
      if (!track.empty() && first.dt > 0) {
        const TrackPoint& before = track.back()->points.back();
        first.rm = SegmentFormer::MidpointRadius(before.x, before.y, first.x, first.y);
      }
      track.push_back(std::move(piece));
    }
    if (batch.read_error) std::rethrow_exception(batch.read_error);
    Poll(o, batch.fraction / 2, text);
    if (batch.last) break;
    batch = next.get();
  }
  return track;
}

// Every record through two segment formers, one per thread; `half(lane, s)`
// takes lane's share of each sample and is false when the sample meets a
// cell it must not. Returns the line of the first record whose sample was
// refused (0 when none was).
template <typename Half>
long TwoLanes(const Track& track, const AnalysisOptions& o, double from, const std::string& text,
              std::array<SegmentFormer, 2>& formers, Half&& half) {
  const std::size_t n = track.size();
  ParallelOptions two;
  two.threads = 2;
  constexpr std::size_t kPiecesAtOnce = 8;  // between progress reports
  for (std::size_t start = 0; start < n; start += kPiecesAtOnce) {
    const std::size_t stop = std::min(n, start + kPiecesAtOnce);
    std::array<long, 2> refused{0, 0};
    ParallelFor(2, two, [&](int lane) {
      SegmentFormer& former = formers[lane];
      SegmentSample s;
      for (std::size_t k = start; k < stop && refused[lane] == 0; ++k) {
        const Piece& piece = *track[k];
        for (std::size_t i = 0; i < piece.points.size(); ++i) {
          const TrackPoint& r = piece.points[i];
          if (former.Add(r.x, r.y, r.z, r.dt, r.rm, &s) && !half(lane, s)) {
            refused[lane] = piece.first_line + piece.lines[i];
            break;
          }
        }
      }
    });
    if (refused[0] != 0 || refused[1] != 0) {
      return refused[0] == 0   ? refused[1]
             : refused[1] == 0 ? refused[0]
                               : std::min(refused[0], refused[1]);
    }
    Poll(o, from + 0.25 * static_cast<double>(stop) / static_cast<double>(n), text);
  }
  return 0;
}

// Read once, both passes from memory.
AnalysisSummary AnalyseOnce(const std::string& coordinate_path, const AnalysisParams& params,
                            const AnalysisOptions& options, AnalysisGrids* g,
                            const std::function<void()>& write_means) {
  const Track track = ReadTrack(coordinate_path, options);
  const BinLookup lookup = options.lookup;
  std::array<SegmentFormer, 2> first{SegmentFormer(params.vel_min, params.vel_max),
                                     SegmentFormer(params.vel_min, params.vel_max)};
  TwoLanes(track, options, 0.5, "Pass 1 of 2", first, [&](int lane, const SegmentSample& s) {
    if (lane == 0) {
      g->RouteFirstHalf(s, params, lookup);
    } else {
      g->RouteSecondHalf(s, params, lookup);
    }
    return true;
  });
  write_means();
  std::array<SegmentFormer, 2> second{SegmentFormer(params.vel_min, params.vel_max),
                                      SegmentFormer(params.vel_min, params.vel_max)};
  const long refused =
      TwoLanes(track, options, 0.75, "Pass 2 of 2", second, [&](int lane, const SegmentSample& s) {
        return lane == 0 ? g->RouteDeviationFirstHalf(s, params, lookup)
                         : g->RouteDeviationSecondHalf(s, params, lookup);
      });
  if (refused != 0) {
    ThrowLineError(coordinate_path, refused,
                   "a sample of the second pass was not seen by the first");
  }
  AnalysisSummary summary;
  summary.records = first[0].records();
  summary.samples = first[0].samples();
  summary.skipped_time_steps = first[0].skipped_time_steps();
  return summary;
}

}  // namespace

AnalysisSummary RunAnalysis(const std::string& coordinate_path, const std::string& results_dir,
                            const AnalysisParams& params, const AnalysisOptions& options,
                            AnalysisGrids* grids_out) {
  const rpt::CLocaleScope c_locale;
  // Created before pass 1 so that a missing folder is reported at once.
  std::vector<std::unique_ptr<AtomicFile>> files;
  for (const char* name : kResultFiles) {
    files.push_back(std::make_unique<AtomicFile>(Join(results_dir, name)));
  }
  auto file = [&](int k) { return files[k]->get(); };

  std::unique_ptr<AnalysisGrids> own;
  AnalysisGrids* g = grids_out;
  if (g == nullptr) {
    own = std::make_unique<AnalysisGrids>();
    g = own.get();
  }
  g->Clear();

  auto write_means = [&] {
    WriteRZ(file(1), g->rz, params.min_count);
    WriteMeansAndOccupancy(file(2), file(5), g->xz, params.min_count);
    WriteMeansAndOccupancy(file(3), file(6), g->yz, params.min_count);
    WriteMeansAndOccupancy(file(4), file(7), g->xy, params.min_count);
    WriteHistogram(file(0), g->histogram);
  };

  AnalysisSummary summary;
  if (!options.two_passes) {
    summary = AnalyseOnce(coordinate_path, params, options, g, write_means);
  } else {
    const SegmentFormer first = Pass(coordinate_path, params, options, 1,
                                     [&](const SegmentSample& s, const CoordinateRecord&) {
                                       g->Route(s, params, options.lookup);
                                     });
    write_means();
    const SegmentFormer second =
        Pass(coordinate_path, params, options, 2,
             [&](const SegmentSample& s, const CoordinateRecord& r) {
               if (!g->RouteDeviation(s, params, options.lookup)) {
                 ThrowLineError(coordinate_path, r.line,
                                "the file changed during the analysis (a sample of the second "
                                "pass was not seen by the first)");
               }
             });
    if (second.records() != first.records() || second.samples() != first.samples()) {
      ThrowFileError(coordinate_path, "the file changed during the analysis (" +
                                          std::to_string(first.records()) + " records, then " +
                                          std::to_string(second.records()) + ")");
    }
    summary.records = first.records();
    summary.samples = first.samples();
    summary.skipped_time_steps = first.skipped_time_steps();
  }

  WriteDeviations(file(8), g->rz, params.min_count);
  WriteDeviations(file(9), g->xz, params.min_count);
  WriteDeviations(file(10), g->yz, params.min_count);

  std::vector<AtomicFile*> all;
  for (auto& f : files) all.push_back(f.get());
  CommitAll(all);
  if (options.progress) options.progress(1.0, "Done");

  return summary;
}

}  // namespace rpt::analysis
