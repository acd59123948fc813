/*
 * Measures how far a reconstructed trajectory lies from the true one, in millimetres. Three
 * readers turn text tables into vectors of records, and CompareTrajectory walks those vectors by
 * index, so record order in the files is what pairs them. It gathers the 3-D error of each record
 * and per-axis sums in one pass, then derives the statistics from them. Malformed or mismatched
 * input ends in an exception, not a partial report.
 */
#include "reconstruction/accuracy.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "reconstruction/count_records.h"
#include "util/c_locale.h"
#include "util/error.h"
#include "util/text_table.h"

namespace rpt::reconstruction {
namespace {

template <typename T>
void ReadStamp(const rpt::TextTable& in, const std::vector<std::string_view>& w, T* r) {
  ReadTimeOfDay(in, w, &r->hour, &r->minute, &r->second, &r->millisecond);
}

// Interpolates linearly between the two sorted neighbours of position q * (n - 1). For 1, 2, 3, 10
// and q = 0.9 the position is 2.7, giving 3 + 0.7 * 7 = 7.9. The vector is taken by value, so
// sorting leaves the caller's order alone.
double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double pos = q * (v.size() - 1);
  const size_t i = static_cast<size_t>(pos);
  if (i + 1 >= v.size()) return v.back();
  return v[i] + (pos - i) * (v[i + 1] - v[i]);
}

}  // namespace

std::vector<TruthPoint> ReadTruthFile(const std::string& path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in(path);
  // The count is of words, not columns: "Sampling Time" makes two, so eight titles give 9.
  in.SkipHeaderLine(9, "a truth file: Time, Sampling Time, XMID, YMID, ZMID, XAVG, YAVG, ZAVG");
  std::vector<TruthPoint> out;
  std::vector<std::string_view> w;
  while (in.NextRecord(&w, 16)) {
    TruthPoint t;
    ReadStamp(in, w, &t);
    for (int c = 0; c < 3; ++c) {
      t.mid[c] = in.Double(w[10 + c], "mid-interval position");
      t.average[c] = in.Double(w[13 + c], "interval-average position");
    }
    out.push_back(t);
  }
  return out;
}

std::vector<CoordinatePoint> ReadCoordinatePoints(const std::string& path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in(path);
  in.SkipHeaderLine(6, "a coordinate file: Time, Sampling Time, X, Y, Z");
  std::vector<CoordinatePoint> out;
  std::vector<std::string_view> w;
  while (in.NextRecord(&w, 13)) {
    CoordinatePoint p;
    ReadStamp(in, w, &p);
    for (int c = 0; c < 3; ++c) p.p[c] = in.Double(w[10 + c], "position");
    out.push_back(p);
  }
  return out;
}

std::vector<SigmaPoint> ReadUncertaintyFile(const std::string& path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in(path);
  const int words = in.SkipHeaderLine(
      10, 11,
      "an uncertainty file: Time, Sampling Time, SX, SY, SZ, RXY, RXZ, RYZ, Flag[, Reason]");
  const bool reasons = words == 11;
  std::vector<SigmaPoint> out;
  std::vector<std::string_view> w;
  while (in.NextRecord(&w, reasons ? 18 : 17)) {
    SigmaPoint s;
    // The time stamp is not kept, so CompareTrajectory can match these records by count and order
    // only. Words 13 to 15, the correlations, are skipped.
    for (int c = 0; c < 3; ++c) {
      s.sigma[c] = in.Double(w[10 + c], "standard deviation");
      // Written as a negation so that NaN is rejected too.
      if (!(s.sigma[c] >= 0)) in.Fail("a standard deviation must not be negative");
    }
    const int flag = in.Int(w[16], "flag");
    if (flag != 0 && flag != 1) in.Fail("the flag must be 0 or 1");
    s.failed = flag == 1;
    if (reasons) {
      s.reasons = in.Int(w[17], "reason");
      if (s.reasons < 0 || s.reasons > 31) in.Fail("the reason must be 0 to 31");
    }
    out.push_back(s);
  }
  return out;
}

AccuracyReport CompareTrajectory(const std::vector<TruthPoint>& truth,
                                 const std::vector<CoordinatePoint>& coords,
                                 const std::vector<SigmaPoint>* sigma, bool use_average) {
  // Both size checks must precede the loop, which indexes all the vectors with the same i.
  if (truth.size() != coords.size())
    throw Error("the truth holds " + std::to_string(truth.size()) +
                " records and the coordinate file " + std::to_string(coords.size()));
  if (sigma && sigma->size() != coords.size())
    throw Error("the uncertainty file holds " + std::to_string(sigma->size()) +
                " records and the coordinate file " + std::to_string(coords.size()));
  AccuracyReport r;
  std::vector<double> err3;
  std::array<double, 3> sum{}, sum2{};
  std::array<long, 3> in1{}, in2{};
  for (size_t i = 0; i < coords.size(); ++i) {
    const TruthPoint& t = truth[i];
    const CoordinatePoint& c = coords[i];
    if (t.hour != c.hour || t.minute != c.minute || t.second != c.second ||
        t.millisecond != c.millisecond)
      throw Error("record " + std::to_string(i + 1) +
                  ": the time stamps of the truth and the coordinate file differ");
    const auto& ref = use_average ? t.average : t.mid;
    double e2 = 0;
    std::array<double, 3> e{};
    for (int k = 0; k < 3; ++k) {
      e[k] = (c.p[k] - ref[k]) * 1000.0;
      sum[k] += e[k];
      sum2[k] += e[k] * e[k];
      e2 += e[k] * e[k];
    }
    // Stored before the flag test below, so flagged records still count in the mean, percentiles,
    // bias and rms; only the coverage leaves them out.
    err3.push_back(std::sqrt(e2));
    if (sigma) {
      const SigmaPoint& s = (*sigma)[i];
      if (s.failed) {
        ++r.flagged;
        continue;
      }
      ++r.covered_records;
      for (int k = 0; k < 3; ++k) {
        const double sk = s.sigma[k] * 1000.0;
        if (std::abs(e[k]) <= sk) ++in1[k];
        if (std::abs(e[k]) <= 2 * sk) ++in2[k];
      }
    }
  }
  r.records = static_cast<long>(coords.size());
  // An empty input returns zeros here, ahead of the divisions and the dereference of max_element.
  if (r.records == 0) return r;
  double s = 0;
  for (double v : err3) s += v;
  r.mean_mm = s / r.records;
  r.median_mm = Percentile(err3, 0.5);
  r.p90_mm = Percentile(err3, 0.9);
  r.max_mm = *std::max_element(err3.begin(), err3.end());
  for (int k = 0; k < 3; ++k) {
    r.bias_mm[k] = sum[k] / r.records;
    // The bias is not subtracted: errors of 1 and 3 mm give bias 2 and rms sqrt(5), about 2.24.
    r.rms_mm[k] = std::sqrt(sum2[k] / r.records);
    // When every record is flagged, the fractions stay 0.
    if (r.covered_records > 0) {
      r.within1[k] = static_cast<double>(in1[k]) / r.covered_records;
      r.within2[k] = static_cast<double>(in2[k]) / r.covered_records;
    }
  }
  return r;
}

}  // namespace rpt::reconstruction
