/*
 * Reads count files one record at a time. OpenCountFile consumes the header, so NextCountRecord
 * can then be called until it returns false. ReadCountRecords runs that loop over a whole file and
 * adds its own refusal of negative counts.
 */
#include "reconstruction/count_records.h"

#include <string_view>

#include "util/c_locale.h"
#include "util/physical_limits.h"

namespace rpt::reconstruction {

namespace {
// The colons are words of their own, so the stamp takes 7 words and a record with twelve counts
// has 19.
constexpr int kCountFields = 7 + kDetectors;  // h : m : s : ms, twelve counts
}  // namespace

void ReadTimeOfDay(const rpt::TextTable& in, const std::vector<std::string_view>& w, int* hour,
                   int* minute, int* second, int* millisecond) {
  *hour = in.Int(w[0], "hour", 0, 23);
  *minute = in.Int(w[2], "minute", 0, 59);
  *second = in.Int(w[4], "second", 0, 59);
  *millisecond = in.Int(w[6], "millisecond", 0, 999);
}

rpt::TextTable OpenCountFile(const std::string& path) {
  rpt::TextTable in(path);
  in.SkipHeaderLine(1 + kDetectors, "a count file: Time and twelve detector titles");
  return in;
}

bool NextCountRecord(rpt::TextTable& in, CountRecord* r) {
  thread_local std::vector<std::string_view> w;  // kept, so a record allocates nothing
  if (!in.NextRecord(&w, kCountFields)) return false;
  ReadTimeOfDay(in, w, &r->hour, &r->minute, &r->second, &r->millisecond);
  for (int i = 0; i < kDetectors; ++i) {
    // Counts follow the stamp directly: detector 0 is word 7, detector 11 is word 18.
    r->n[i] = in.Double(w[7 + i], "count", rpt::kMinCount, rpt::kMaxCount);
  }
  return true;
}

std::vector<CountRecord> ReadCountRecords(const std::string& path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in = OpenCountFile(path);
  std::vector<CountRecord> records;
  CountRecord r;
  while (NextCountRecord(in, &r)) {
    for (int i = 0; i < kDetectors; ++i) {
      if (r.n[i] < 0) in.Fail("a count must not be negative");
    }
    records.push_back(r);
  }
  return records;
}

}  // namespace rpt::reconstruction
