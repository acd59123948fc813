/*
 * Derives the companion's name, writes its header and the tail of each record, and parses it back
 * into points. The writers append to a stream the caller owns, so the caller must print the ten
 * time tokens before each WriteVelocityValues call for the reader to accept the record.
 */
#include "reconstruction/velocity_file.h"

#include <string_view>

#include "util/c_locale.h"
#include "util/error.h"
#include "util/text_table.h"

namespace rpt::reconstruction {

std::string VelocityFileName(const std::string& coordinate_path) {
  std::string base = coordinate_path;
  // The size test keeps size() - 4 from wrapping on short names. The match is case-sensitive:
  // "run.txt" gives "run_Velocity.txt", but "run.TXT" gives "run.TXT_Velocity.txt".
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".txt") == 0)
    base.resize(base.size() - 4);
  return base + "_Velocity.txt";
}

void WriteVelocityHeader(std::FILE* f) {
  std::fprintf(f, kVelocityHeaderFormat, "Time", "Sampling Time", "VX", "VY", "VZ", "SVX", "SVY",
               "SVZ", "Flag");
}

void WriteVelocityValues(std::FILE* f, const double v[3], const double sigma[3], bool failed) {
  std::fprintf(f, kVelocityValuesFormat, v[0], v[1], v[2], sigma[0], sigma[1], sigma[2],
               failed ? 1 : 0);
}

std::vector<VelocityPoint> ReadVelocityFile(const std::string& path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in(path);
  in.SkipHeaderLine(kVelocityHeaderWords,
                    "a velocity file: Time, Sampling Time, VX, VY, VZ, SVX, SVY, SVZ, Flag");
  std::vector<VelocityPoint> out;
  std::vector<std::string_view> w;
  while (in.NextRecord(&w, kVelocityRecordFields)) {
    VelocityPoint p;
    p.line = in.line() - 1;
    // The colons are separate tokens, so the numbers sit at even indices; w[7] to w[9], the
    // sampling interval, are not stored.
    p.hour = in.Int(w[0], "hour");
    p.minute = in.Int(w[2], "minute");
    p.second = in.Int(w[4], "second");
    p.millisecond = in.Int(w[6], "millisecond");
    static const char* const kNames[3] = {"VX", "VY", "VZ"};
    static const char* const kSigmaNames[3] = {"SVX", "SVY", "SVZ"};
    for (int c = 0; c < 3; ++c) {
      p.v[c] = in.Double(w[10 + c], kNames[c], -1e6, 1e6);
      p.sigma[c] = in.Double(w[13 + c], kSigmaNames[c], -1e6, 1e6);
      // The range above admits negatives, so this check is what rejects them.
      if (p.sigma[c] < 0) in.Fail(std::string(kSigmaNames[c]) + " must not be negative");
    }
    const int flag = in.Int(w[16], "flag");
    if (flag != 0 && flag != 1) in.Fail("the flag must be 0 or 1");
    p.failed = flag == 1;
    out.push_back(p);
  }
  return out;
}

}  // namespace rpt::reconstruction
