#include "reconstruction/relative_counts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "reconstruction/count_records.h"
#include "util/atomic_file.h"
#include "util/c_locale.h"
#include "util/format.h"
#include "util/parallel_for.h"
#include "util/physical_limits.h"
#include "util/text_table.h"

namespace rpt::reconstruction {
namespace {

constexpr int kJoinedFields = 3 + kDetectors;  // x y z, twelve counts

void WriteRealHeader(std::FILE* f) {
  std::fprintf(f, "%11s%21s%10s%10s%10s%10s%10s%10s%10s%10s%10s%10s%10s%10s\n\n", "Time",
               "Sampling Time", "RC-S01", "RC-S02", "RC-S03", "RC-S04", "RC-S05", "RC-S06",
               "RC-S07", "RC-S08", "RC-S09", "RC-S10", "RC-S11", "RC-S12");
}

void WriteSimHeader(std::FILE* f) {
  std::fprintf(f, "%5s%9s%9s%13s%10s%10s%10s%10s%10s%10s%10s%10s%10s%10s%10s\n\n", "X", "Y", "Z",
               "RC-S01", "RC-S02", "RC-S03", "RC-S04", "RC-S05", "RC-S06", "RC-S07", "RC-S08",
               "RC-S09", "RC-S10", "RC-S11", "RC-S12");
}

// Formatted lines gather here and go to the file in large writes; a failed
// write shows in the stream's error state, which Commit checks.
class LineBuffer {
 public:
  explicit LineBuffer(std::FILE* f) : f_(f) { text_.reserve(kFlushAt + 4096); }
  std::string& text() { return text_; }
  void FlushWhenFull() {
    if (text_.size() >= kFlushAt) Flush();
  }
  void Flush() {
    std::fwrite(text_.data(), 1, text_.size(), f_);
    text_.clear();
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  std::FILE* f_;
  std::string text_;
};

}  // namespace

void AppendRealRelativeCountRecord(std::string& out, int hour, int minute, int second,
                                   int millisecond, int interval_s, int interval_ms,
                                   const double* relative) {
  // The record in one buffer, appended once; a value the short way cannot
  // print sends the whole record the field-by-field way.
  char line[(6 + kDetectors) * kFieldRoom + 64];
  char* p = PutInt(line, hour, 2);
  p = PutText(p, " : ");
  p = PutInt(p, minute, 2);
  p = PutText(p, " : ");
  p = PutInt(p, second, 2);
  p = PutText(p, " : ");
  p = PutInt(p, millisecond, 3);
  p = PutText(p, " ");
  p = PutInt(p, interval_s, 3);
  p = PutText(p, " : ");
  p = PutInt(p, interval_ms, 3);
  p = PutText(p, " ");
  p = PutFixed(p, relative[0], 13, 5);
  for (int i = 1; i < kDetectors && p != nullptr; ++i) {
    *p++ = ' ';
    p = PutFixed(p, relative[i], 9, 5);
  }
  if (p != nullptr) {
    p = PutText(p, " \n");
    out.append(line, static_cast<std::size_t>(p - line));
    return;
  }
  AppendInt(out, hour, 2);
  out += " : ";
  AppendInt(out, minute, 2);
  out += " : ";
  AppendInt(out, second, 2);
  out += " : ";
  AppendInt(out, millisecond, 3);
  out += ' ';
  AppendInt(out, interval_s, 3);
  out += " : ";
  AppendInt(out, interval_ms, 3);
  out += ' ';
  AppendFixed(out, relative[0], 13, 5);
  for (int i = 1; i < kDetectors; ++i) {
    out += ' ';
    AppendFixed(out, relative[i], 9, 5);
  }
  out += " \n";
}

void AppendSimRelativeCountRecord(std::string& out, double x, double y, double z,
                                  const double* relative) {
  AppendFixed(out, x, 1, 5, true);
  out += ' ';
  AppendFixed(out, y, 1, 5, true);
  out += ' ';
  AppendFixed(out, z, 1, 5, true);
  for (int i = 0; i < kDetectors; ++i) {
    out += ' ';
    AppendFixed(out, relative[i], 9, 5, true);
  }
  out += " \n";
}

namespace {

// Lines of a count file taken at a time by one thread.
constexpr std::size_t kPieceBytes = 1 << 18;

// A piece of the count file, read and formatted on its own. Every kept sample
// carries the time since the kept sample before it, which for the piece's
// first kept sample lies in an earlier piece: that line is formatted last,
// in file order, the rest of the piece meanwhile.
struct RealPiece {
  long records = 0, accepted = 0, dropped = 0;
  bool any = false;                                        // a kept sample
  int first_hour = 0, first_minute = 0, first_second = 0;  // the first kept sample
  int first_millisecond = 0;
  std::array<double, kDetectors> first_relative{};
  int last_second = 0, last_millisecond = 0;  // the last kept sample
  std::string rest;                           // the lines after the first kept one
  std::exception_ptr error;                   // the first bad record of the piece
};

// The interval since the kept sample at (prev_s, prev_ms): seconds modulo
// one minute and milliseconds.
inline void Interval(int second, int millisecond, int prev_s, int prev_ms, int* ds, int* dms) {
  *dms = millisecond - prev_ms;
  *ds = second - prev_s;
  if (*dms < 0) {
    *dms += 1000;
    *ds -= 1;
  }
  if (*ds < 0) *ds += 60;
}

void ReadRealPiece(rpt::TextTable& in, double threshold, RealPiece* piece) {
  try {
    piece->rest.reserve(kPieceBytes + kPieceBytes / 2);
    std::array<double, kDetectors> relative{};
    CountRecord record;
    while (NextCountRecord(in, &record)) {
      ++piece->records;
      double sum = 0.0;
      for (int i = 0; i < kDetectors; ++i) {
        double c = record.n[i];
        // A detector that saw nothing still gets a share, so that no relative
        // count is zero: the reconstruction divides by them.
        if (c <= 1.0) c = 1.0;
        relative[i] = c;
        sum += c;
      }
      if (sum <= threshold) {
        ++piece->dropped;  // the reference time stays at the last kept sample
        continue;
      }
      for (int i = 0; i < kDetectors; ++i) relative[i] /= sum;
      ++piece->accepted;
      if (!piece->any) {
        piece->any = true;
        piece->first_hour = record.hour;
        piece->first_minute = record.minute;
        piece->first_second = record.second;
        piece->first_millisecond = record.millisecond;
        piece->first_relative = relative;
      } else {
        int ds = 0, dms = 0;
        Interval(record.second, record.millisecond, piece->last_second, piece->last_millisecond,
                 &ds, &dms);
        AppendRealRelativeCountRecord(piece->rest, record.hour, record.minute, record.second,
                                      record.millisecond, ds, dms, relative.data());
      }
      piece->last_second = record.second;
      piece->last_millisecond = record.millisecond;
    }
  } catch (...) {
    piece->error = std::current_exception();
  }
}

}  // namespace

RealRelativeCountsResult WriteRealRelativeCounts(const std::string& count_path, double threshold,
                                                 const std::string& out_path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in = OpenCountFile(count_path);

  AtomicFile out(out_path);
  std::FILE* f = out.get();
  WriteRealHeader(f);

  // The pieces are read a few at a time in parallel and written in file
  // order; the first bad record in file order is the one reported.
  std::vector<rpt::TextTable> pieces = in.SplitLines(kPieceBytes);
  const int threads = rpt::UsableCores();
  const std::size_t at_once = static_cast<std::size_t>(4 * threads);
  RealRelativeCountsResult result;
  bool written = false;
  int prev_s = 0, prev_ms = 0;
  std::string first;
  rpt::ParallelOptions options;
  // One thread more than the cores: the writer may wait for the disk, and
  // the pieces are read meanwhile on every core.
  options.threads = threads + 1;
  // Writes a batch read before, in file order; throws its first bad record.
  auto write = [&](std::vector<RealPiece>& batch) {
    for (RealPiece& piece : batch) {
      if (piece.error) std::rethrow_exception(piece.error);
      result.records += piece.records;
      result.accepted += piece.accepted;
      result.dropped += piece.dropped;
      if (!piece.any) continue;
      int ds = 0, dms = 0;
      if (written) {
        Interval(piece.first_second, piece.first_millisecond, prev_s, prev_ms, &ds, &dms);
      }
      first.clear();
      AppendRealRelativeCountRecord(first, piece.first_hour, piece.first_minute, piece.first_second,
                                    piece.first_millisecond, ds, dms, piece.first_relative.data());
      // A failed write shows in the stream's error state, which Commit checks.
      std::fwrite(first.data(), 1, first.size(), f);
      std::fwrite(piece.rest.data(), 1, piece.rest.size(), f);
      prev_s = piece.last_second;
      prev_ms = piece.last_millisecond;
      written = true;
    }
    out.StartWriteback();
  };
  // One loop a batch: its first item writes the batch read before, the
  // others read the pieces of this one meanwhile. An error of the batch
  // written comes before any of the batch read, so it stops the loop and
  // is the one reported.
  std::vector<RealPiece> done, reading;
  for (std::size_t start = 0;; start += at_once) {
    const std::size_t stop = std::min(pieces.size(), start + at_once);
    reading.assign(start < stop ? stop - start : 0, RealPiece{});
    if (done.empty() && reading.empty()) break;
    rpt::ParallelFor(static_cast<int>(1 + reading.size()), options, [&](int k) {
      if (k == 0) {
        write(done);
      } else {
        ReadRealPiece(pieces[start + k - 1], threshold, &reading[k - 1]);
      }
    });
    std::swap(done, reading);
  }
  out.Commit();
  return result;
}

SimRelativeCountsResult WriteSimRelativeCounts(const std::string& joined_path,
                                               const std::string& out_path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in(joined_path);
  in.SkipHeaderLine(kJoinedFields, "a joined simulated-count file: X, Y, Z and twelve titles");

  AtomicFile out(out_path);
  std::FILE* f = out.get();
  WriteSimHeader(f);
  LineBuffer lines(f);

  SimRelativeCountsResult result;
  std::vector<std::string_view> w;
  std::array<double, kDetectors> count{};
  while (in.NextRecord(&w, kJoinedFields)) {
    ++result.records;
    const double x = in.Double(w[0], "X", -rpt::kMaxCoordinateM, rpt::kMaxCoordinateM);
    const double y = in.Double(w[1], "Y", -rpt::kMaxCoordinateM, rpt::kMaxCoordinateM);
    const double z = in.Double(w[2], "Z", -rpt::kMaxCoordinateM, rpt::kMaxCoordinateM);
    double sum = 0.0;
    for (int i = 0; i < kDetectors; ++i) {
      count[i] = in.Double(w[3 + i], "simulated count", 0.0, rpt::kNoUpperLimit);
      sum += count[i];
    }
    const bool zero = sum == 0.0;
    if (zero) ++result.zero_sum;
    std::array<double, kDetectors> relative;
    for (int i = 0; i < kDetectors; ++i) relative[i] = zero ? 0.0 : count[i] / sum;
    AppendSimRelativeCountRecord(lines.text(), x, y, z, relative.data());
    lines.FlushWhenFull();
  }
  lines.Flush();
  out.Commit();
  return result;
}

}  // namespace rpt::reconstruction
