#include "analysis/analysis_run.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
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

// A record's position and time step.
struct TrackPoint {
  double x = 0, y = 0, z = 0, dt = 0;
};

// Whole lines of the file, parsed on their own into the segment samples
// their records form (76 bytes a sample with its line); the track is the
// list of pieces in file order. A sample depends only on its record and the
// two records before it, so a piece forms all but its first two records'
// samples alone; those two are formed again when the piece joins the track,
// from the last two records before it.
struct Piece {
  std::string text;
  long first_line = 0;
  std::vector<SegmentSample> samples;
  std::vector<std::uint32_t> lines;  // of each sample's record, after first_line
  // The sample of the first record, formed at the join (the piece alone has
  // no record before it).
  bool has_first_sample = false;
  SegmentSample first_sample;
  std::uint32_t first_sample_line = 0;
  std::array<TrackPoint, 2> head, tail;  // the first and the last two records
  std::array<std::uint32_t, 2> head_lines{0, 0};
  int points = 0;            // records of the piece
  long skipped = 0;          // time steps <= 0 of all but the first record
  std::exception_ptr error;  // the first bad record of the piece
};

using Track = std::vector<std::unique_ptr<Piece>>;

void ParsePiece(const std::string& path, const AnalysisParams& params, Piece& piece) {
  piece.samples.clear();
  piece.lines.clear();
  piece.points = 0;
  piece.skipped = 0;
  piece.error = nullptr;
  try {
    // Room for a sample a line of the writer's at once: growing the vectors
    // would copy them and fault in their pages again.
    const std::size_t line_count =
        piece.text.size() / (CoordinateReader::kWriterLineLength + 1) + 2;
    piece.samples.reserve(line_count);
    piece.lines.reserve(line_count);
    SegmentFormer former(params.vel_min, params.vel_max);
    SegmentSample s;
    const char* p = piece.text.data();
    const char* const end = p + piece.text.size();
    std::uint32_t line = 0;
    CoordinateRecord r;
    WriterLineParser writer;
    while (p < end) {
      // A line as the writer prints it is read by its columns, which also
      // shows that it holds no line end before its own.
      constexpr std::size_t kWriter = CoordinateReader::kWriterLineLength;
      const char* nl = p + kWriter;
      bool record = false;
      if (static_cast<std::size_t>(end - p) > kWriter && *nl == '\n' &&
          writer.Parse(std::string_view(p, kWriter), &r)) {
        record = true;
      } else {
        nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (nl == nullptr) nl = end;
        record = CoordinateReader::ParseLine(path, std::string_view(p, nl - p),
                                             piece.first_line + line, &r);
      }
      if (record) {
        const TrackPoint point{r.x, r.y, r.z, SegmentFormer::TimeStep(r)};
        if (former.Add(point.x, point.y, point.z, point.dt, &s)) {
          piece.samples.push_back(s);
          piece.lines.push_back(line);
        }
        if (piece.points < 2) {
          piece.head[piece.points] = point;
          piece.head_lines[piece.points] = line;
        }
        piece.tail[0] = piece.tail[1];
        piece.tail[1] = point;
        ++piece.points;
      }
      p = nl + 1;
      ++line;
    }
    piece.skipped = former.skipped_time_steps();
  } catch (...) {
    piece.error = std::current_exception();
  }
  std::string().swap(piece.text);
}

// The last (up to) two records of the track so far.
struct TrackEnd {
  std::array<TrackPoint, 2> last;
  int n = 0;

  void Take(const Piece& piece) {
    if (piece.points >= 2) {
      last = piece.tail;
      n = 2;
    } else if (piece.points == 1) {
      if (n > 0) last[0] = last[n - 1];
      last[n > 0 ? 1 : 0] = piece.tail[1];
      n = n > 0 ? 2 : 1;
    }
  }
};

// Forms the first two records' samples of a piece that follows `end`, as a
// former that took every record before it would.
void JoinPiece(const TrackEnd& end, const AnalysisParams& params, Piece& piece, long* skipped) {
  if (end.n == 0 || piece.points == 0) return;  // the file's first record: formed alone
  SegmentFormer former(params.vel_min, params.vel_max);
  SegmentSample s;
  for (int k = 0; k < end.n; ++k) {
    former.Add(end.last[k].x, end.last[k].y, end.last[k].z, end.last[k].dt, &s);
  }
  const TrackPoint& first = piece.head[0];
  if (former.Add(first.x, first.y, first.z, first.dt, &s)) {
    piece.has_first_sample = true;
    piece.first_sample = s;
    piece.first_sample_line = piece.head_lines[0];
  } else {
    ++*skipped;
  }
  // The second record's sample (the piece's first when it formed one)
  // depends on whether the first record formed one.
  if (piece.points >= 2) {
    const TrackPoint& second = piece.head[1];
    if (former.Add(second.x, second.y, second.z, second.dt, &s)) piece.samples.front() = s;
  }
}

void Poll(const AnalysisOptions& o, double fraction, const std::string& text) {
  if (o.cancelled && o.cancelled()) throw Cancelled();
  if (o.progress) o.progress(fraction, text);
}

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

struct ReadResult {
  Track track;
  AnalysisSummary summary;
};

// Reads the whole file: while the pieces of one batch are parsed in parallel,
// the next batch is taken from the file. The first bad record in file order
// is the one reported, as with the streaming read.
ReadResult ReadTrack(const std::string& path, const AnalysisParams& params,
                     const AnalysisOptions& o) {
  CoordinateReader reader(path);
  reader.SkipHeader();
  ReadResult result;
  Track& track = result.track;
  TrackEnd track_end;
  const std::string text = "Pass 1 of 2";
  Batch batch = TakeBatch(reader, o.piece_bytes);
  for (;;) {
    // One loop: its first item takes the next batch from the file while the
    // others parse this one's pieces (neither throws).
    Batch next;
    const bool more = !batch.last;
    ParallelFor(static_cast<int>(batch.pieces.size()) + 1, ParallelOptions{}, [&](int k) {
      if (k == 0) {
        if (more) next = TakeBatch(reader, o.piece_bytes);
      } else {
        ParsePiece(path, params, *batch.pieces[k - 1]);
      }
    });
    for (auto& piece : batch.pieces) {
      if (piece->error) std::rethrow_exception(piece->error);
      if (piece->points == 0) continue;
      JoinPiece(track_end, params, *piece, &result.summary.skipped_time_steps);
      track_end.Take(*piece);
      result.summary.records += piece->points;
      result.summary.samples +=
          static_cast<long>(piece->samples.size()) + (piece->has_first_sample ? 1 : 0);
      result.summary.skipped_time_steps += piece->skipped;
      track.push_back(std::move(piece));
    }
    if (batch.read_error) std::rethrow_exception(batch.read_error);
    Poll(o, batch.fraction / 2, text);
    if (batch.last) break;
    batch = std::move(next);
  }
  return result;
}

// Every sample through two threads; `half(lane, s)` takes lane's share of
// each sample and is false when the sample meets a cell it must not. Returns
// the line of the first record whose sample was refused (0 when none was).
template <typename Half>
long TwoLanes(const Track& track, const AnalysisOptions& o, double from, const std::string& text,
              Half&& half) {
  const std::size_t n = track.size();
  ParallelOptions two;
  two.threads = 2;
  constexpr std::size_t kPiecesAtOnce = 8;  // between progress reports
  for (std::size_t start = 0; start < n; start += kPiecesAtOnce) {
    const std::size_t stop = std::min(n, start + kPiecesAtOnce);
    std::array<long, 2> refused{0, 0};
    ParallelFor(2, two, [&](int lane) {
      for (std::size_t k = start; k < stop && refused[lane] == 0; ++k) {
        const Piece& piece = *track[k];
        if (piece.has_first_sample && !half(lane, piece.first_sample)) {
          refused[lane] = piece.first_line + piece.first_sample_line;
          break;
        }
        const std::size_t samples = piece.samples.size();
        for (std::size_t i = 0; i < samples; ++i) {
          if (!half(lane, piece.samples[i])) {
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

BinHits Find(Axis axis, double c, BinLookup lookup) {
  return lookup == BinLookup::kDirect ? FindBins(axis, c) : ScanBins(axis, c);
}

// The height bin that parts the deviation pass between two threads about
// evenly, judged by the pass-1 counts: R-Z rows below it and the X-Z grid on
// one side, the rows from it on and the Y-Z grid on the other.
int RzSplit(const AnalysisGrids& g) {
  std::vector<std::int64_t> rows(g.rz.nb(), 0);
  std::int64_t all = 0;
  for (int j = 0; j < g.rz.na(); ++j) {
    for (int i = 0; i < g.rz.nb(); ++i) rows[i] += g.rz.count(j, i);
  }
  for (std::int64_t n : rows) all += n;
  const std::int64_t xz = g.xz.Total(), yz = g.yz.Total();
  std::int64_t below = 0;
  int best = 0;
  std::int64_t best_gap = -1;
  for (int split = 0; split <= g.rz.nb(); ++split) {
    const std::int64_t gap = std::abs((below + xz) - (all - below + yz));
    if (best_gap < 0 || gap < best_gap) best_gap = gap, best = split;
    if (split < g.rz.nb()) below += rows[split];
  }
  return best;
}

// Read once, both passes from memory.
AnalysisSummary AnalyseOnce(const std::string& coordinate_path, const AnalysisParams& params,
                            const AnalysisOptions& options, AnalysisGrids* g,
                            const std::function<void()>& write_means) {
  const ReadResult read = ReadTrack(coordinate_path, params, options);
  const Track& track = read.track;
  const BinLookup lookup = options.lookup;
  TwoLanes(track, options, 0.5, "Pass 1 of 2", [&](int lane, const SegmentSample& s) {
    if (lane == 0) {
      g->RouteFirstHalf(s, params, lookup);
    } else {
      g->RouteSecondHalf(s, params, lookup);
    }
    return true;
  });
  write_means();
  // The R-Z deviations, most of the pass, are shared: lane 0 takes the cells
  // of the heights below `split`, lane 1 the rest, each beside its own slab
  // grid; each cell still adds its values in file order.
  const int split = RzSplit(*g);
  g->rz.FormMeans();
  g->xz.FormMeans();
  g->yz.FormMeans();
  const long refused =
      TwoLanes(track, options, 0.75, "Pass 2 of 2", [&](int lane, const SegmentSample& s) {
        const BinHits z = Find(Axis::kHeight, s.zm, lookup);
        if (z.n == 0) return true;
        BinHits mine;
        for (int k = 0; k < z.n; ++k) {
          if ((z.k[k] < split) == (lane == 0)) mine.k[mine.n++] = z.k[k];
        }
        bool ok = true;
        if (mine.n > 0) {
          ok = g->rz.AddDeviationAt(Find(Axis::kRadius, s.rm, lookup), mine, s.vz, s.vr);
        }
        if (lane == 0) {
          if (params.y_min < s.ym && s.ym < params.y_max) {
            ok &= g->xz.AddDeviationAt(Find(Axis::kXY, s.xm, lookup), z, s.vz, s.vx);
          }
        } else if (params.x_min < s.xm && s.xm < params.x_max) {
          ok &= g->yz.AddDeviationAt(Find(Axis::kXY, s.ym, lookup), z, s.vz, s.vy);
        }
        return ok;
      });
  if (refused != 0) {
    ThrowLineError(coordinate_path, refused,
                   "a sample of the second pass was not seen by the first");
  }
  return read.summary;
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

  // The files are independent: they are formatted side by side, each thread
  // in the C locale (a locale is in force per thread).
  auto side_by_side = [](const std::vector<std::function<void()>>& writes) {
    ParallelFor(static_cast<int>(writes.size()), ParallelOptions{}, [&](int k) {
      const rpt::CLocaleScope c;
      writes[k]();
    });
  };
  auto write_means = [&] {
    side_by_side({[&] { WriteRZ(file(1), g->rz, params.min_count); },
                  [&] { WriteMeansAndOccupancy(file(2), file(5), g->xz, params.min_count); },
                  [&] { WriteMeansAndOccupancy(file(3), file(6), g->yz, params.min_count); },
                  [&] { WriteMeansAndOccupancy(file(4), file(7), g->xy, params.min_count); },
                  [&] { WriteHistogram(file(0), g->histogram); }});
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

  side_by_side({[&] { WriteDeviations(file(8), g->rz, params.min_count); },
                [&] { WriteDeviations(file(9), g->xz, params.min_count); },
                [&] { WriteDeviations(file(10), g->yz, params.min_count); }});

  std::vector<AtomicFile*> all;
  for (auto& f : files) all.push_back(f.get());
  CommitAll(all);
  if (options.progress) options.progress(1.0, "Done");

  return summary;
}

}  // namespace rpt::analysis
