#include "reconstruction/relative_counts.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "util/atomic_file.h"
#include "util/c_locale.h"
#include "util/format.h"
#include "util/physical_limits.h"
#include "util/text_table.h"

namespace rpt::reconstruction {
namespace {

constexpr int kCountFields = 7 + kDetectors;   // h : m : s : ms, twelve counts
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

RealRelativeCountsResult WriteRealRelativeCounts(const std::string& count_path, double threshold,
                                                 const std::string& out_path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in(count_path);
  in.SkipHeaderLine(1 + kDetectors, "a count file: Time and twelve detector titles");

  AtomicFile out(out_path);
  std::FILE* f = out.get();
  WriteRealHeader(f);
  LineBuffer lines(f);

  RealRelativeCountsResult result;
  int prev_s = 0, prev_ms = 0;
  bool written = false;
  std::vector<std::string_view> w;
  std::array<double, kDetectors> count{};
  while (in.NextRecord(&w, kCountFields)) {
    ++result.records;
    const int hour = in.Int(w[0], "hour", 0, 23);
    const int minute = in.Int(w[2], "minute", 0, 59);
    const int second = in.Int(w[4], "second", 0, 59);
    const int millisecond = in.Int(w[6], "millisecond", 0, 999);
    double sum = 0.0;
    for (int i = 0; i < kDetectors; ++i) {
      double c = in.Double(w[7 + i], "count", rpt::kMinCount, rpt::kMaxCount);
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
    std::array<double, kDetectors> relative;
    for (int i = 0; i < kDetectors; ++i) relative[i] = count[i] / sum;
    AppendRealRelativeCountRecord(lines.text(), hour, minute, second, millisecond, ds, dms,
                                  relative.data());
    lines.FlushWhenFull();
    written = true;
    ++result.accepted;
  }
  lines.Flush();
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
