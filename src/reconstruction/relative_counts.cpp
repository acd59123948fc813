#include "reconstruction/relative_counts.h"

#include <array>
#include <cstdio>
#include <future>
#include <string_view>
#include <vector>

#include "reconstruction/count_records.h"
#include "util/atomic_file.h"
#include "util/c_locale.h"
#include "util/format.h"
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

// A kept sample, ready to be formatted.
struct RealRow {
  int hour, minute, second, millisecond, interval_s, interval_ms;
  std::array<double, kDetectors> relative;
};

// Formats and writes batches of rows on a helper thread while the caller
// parses the next batch; the rows reach the file in order. Destroying it
// waits for the batch in hand.
class RowWriter {
 public:
  explicit RowWriter(std::FILE* f) : f_(f) {}
  ~RowWriter() {
    if (pending_.valid()) pending_.wait();
  }
  std::vector<RealRow>& rows() { return rows_[current_]; }
  // Hands the current batch over once it holds kBatch rows (all of them
  // when `last`), and waits for the batch before it.
  void Pass(bool last) {
    if (!last && rows_[current_].size() < kBatch) return;
    if (pending_.valid()) pending_.get();
    pending_ = std::async(std::launch::async, [this, batch = &rows_[current_]] {
      text_.clear();
      for (const RealRow& r : *batch) {
        AppendRealRelativeCountRecord(text_, r.hour, r.minute, r.second, r.millisecond,
                                      r.interval_s, r.interval_ms, r.relative.data());
      }
      // A failed write shows in the stream's error state, which Commit checks.
      std::fwrite(text_.data(), 1, text_.size(), f_);
      batch->clear();
    });
    current_ ^= 1;
    if (last) pending_.get();
  }

 private:
  static constexpr std::size_t kBatch = 4096;
  std::FILE* f_;
  std::array<std::vector<RealRow>, 2> rows_;
  int current_ = 0;
  std::string text_;
  std::future<void> pending_;
};

}  // namespace

RealRelativeCountsResult WriteRealRelativeCounts(const std::string& count_path, double threshold,
                                                 const std::string& out_path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in = OpenCountFile(count_path);

  AtomicFile out(out_path);
  std::FILE* f = out.get();
  WriteRealHeader(f);
  RowWriter writer(f);

  RealRelativeCountsResult result;
  int prev_s = 0, prev_ms = 0;
  bool written = false;
  std::array<double, kDetectors> count{};
  CountRecord record;
  while (NextCountRecord(in, &record)) {
    ++result.records;
    const int hour = record.hour;
    const int minute = record.minute;
    const int second = record.second;
    const int millisecond = record.millisecond;
    double sum = 0.0;
    for (int i = 0; i < kDetectors; ++i) {
      double c = record.n[i];
      // A detector that saw nothing still gets a share, so that no relative
      // count is zero: the reconstruction divides by them.
      if (c <= 1.0) c = 1.0;
      count[i] = c;
      sum += c;
    }
    if (sum <= threshold) {
      ++result.dropped;  // the reference time stays at the last kept sample
      continue;
    }
    int dms = millisecond - prev_ms;
    int ds = second - prev_s;
    if (dms < 0) {
      dms += 1000;
      ds -= 1;
    }
    if (ds < 0) ds += 60;
    prev_s = second;
    prev_ms = millisecond;
    if (!written) ds = dms = 0;
    RealRow& row = writer.rows().emplace_back();
    row = {hour, minute, second, millisecond, ds, dms, {}};
    for (int i = 0; i < kDetectors; ++i) row.relative[i] = count[i] / sum;
    writer.Pass(false);
    written = true;
    ++result.accepted;
  }
  writer.Pass(true);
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
