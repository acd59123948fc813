#include "reconstruction/relative_counts.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "reconstruction/count_records.h"
#include "util/atomic_file.h"
#include "util/c_locale.h"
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

}  // namespace

RealRelativeCountsResult WriteRealRelativeCounts(const std::string& count_path, double threshold,
                                                 const std::string& out_path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in = OpenCountFile(count_path);

  AtomicFile out(out_path);
  std::FILE* f = out.get();
  WriteRealHeader(f);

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
    std::fprintf(f, "%+1.5f %+1.5f %+1.5f", x, y, z);
    for (int i = 0; i < kDetectors; ++i) std::fprintf(f, " %+9.5f", zero ? 0.0 : count[i] / sum);
    std::fputs(" \n", f);
  }
  out.Commit();
  return result;
}

}  // namespace rpt::reconstruction
