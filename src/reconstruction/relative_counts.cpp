#include "reconstruction/relative_counts.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "util/atomic_file.h"
#include "util/c_locale.h"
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

}  // namespace

RealRelativeCountsResult WriteRealRelativeCounts(const std::string& count_path, double threshold,
                                                 const std::string& out_path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in(count_path);
  in.SkipHeaderLine(1 + kDetectors, "a count file: Time and twelve detector titles");

  AtomicFile out(out_path);
  std::FILE* f = out.get();
  WriteRealHeader(f);

  RealRelativeCountsResult result;
  int prev_s = 0, prev_ms = 0;
  bool written = false;
  std::vector<std::string_view> w;
  std::array<double, kDetectors> count{};
  while (in.NextRecord(&w, kCountFields)) {
    ++result.records;
    const int hour = in.Int(w[0], "hour");
    const int minute = in.Int(w[2], "minute");
    const int second = in.Int(w[4], "second");
    const int millisecond = in.Int(w[6], "millisecond");
    double sum = 0.0;
    for (int i = 0; i < kDetectors; ++i) {
      double c = in.Double(w[7 + i], "count");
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
    std::fprintf(f, "%2d %s %2d %s %2d %s %3d %3d %s %3d %13.5f", hour, ":", minute, ":", second,
                 ":", millisecond, ds, ":", dms, count[0] / sum);
    for (int i = 1; i < kDetectors; ++i) std::fprintf(f, " %9.5f", count[i] / sum);
    std::fputs(" \n", f);
    written = true;
    ++result.accepted;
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

  SimRelativeCountsResult result;
  std::vector<std::string_view> w;
  std::array<double, kDetectors> count{};
  while (in.NextRecord(&w, kJoinedFields)) {
    ++result.records;
    const double x = in.Double(w[0], "X");
    const double y = in.Double(w[1], "Y");
    const double z = in.Double(w[2], "Z");
    double sum = 0.0;
    for (int i = 0; i < kDetectors; ++i) {
      count[i] = in.Double(w[3 + i], "count");
      sum += count[i];
    }
    const bool zero = sum == 0.0;
    if (zero) ++result.zero_sum;
    std::fprintf(f, "%+1.5f %+1.5f %+1.5f", x, y, z);
    for (int i = 0; i < kDetectors; ++i) std::fprintf(f, " %+9.5f", zero ? 0.0 : count[i] / sum);
    std::fputs(" \n", f);
  }
  out.Commit();
  return result;
}

}  // namespace rpt::reconstruction
