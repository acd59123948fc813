// Every record line the reconstruction chain writes, formatted by its field
// appenders, against the printf format the file is documented with: random
// values of every magnitude, exact rounding ties, signed zeros, the extremes
// and the non-finite values a division can give.

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "reconstruction/coordinate_file.h"
#include "reconstruction/relative_counts.h"
#include "util/format.h"

namespace rpt::reconstruction {
namespace {

// The printf form, through vsnprintf (util/format.h).
using rpt::Format;

// Values a record can carry: edges first, then random ones.
class Values {
 public:
  explicit Values(unsigned seed) : rng_(seed) {}
  // Each object hands out its 20 edges once, in order, without touching the generator. A
  // coordinate row starts by drawing x, y and z, so row 0 gets 0.0, -0.0 and 0.000005 there.
  double Next() {
    static const double kEdges[] = {0.0,
                                    -0.0,
                                    0.000005,
                                    -0.000005,
                                    0.0000050000000000001,
                                    0.125,
                                    0.0625,
                                    -0.03125,
                                    0.5,
                                    0.0005,
                                    0.9999949999,
                                    0.999995,
                                    1e15,
                                    -1e300,
                                    DBL_MAX,
                                    std::numeric_limits<double>::denorm_min(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::quiet_NaN(),
                                    -std::numeric_limits<double>::quiet_NaN()};
    if (edge_ < std::size(kEdges)) return kEdges[edge_++];
    switch (rng_() % 4) {
      case 0:  // an exact tie at five or six decimals
        // An odd number over 64 has six decimals ending in 5, over 128 seven. So 1/64 = 0.015625
        // lies exactly between 0.01562 and 0.01563, and 1/128 = 0.0078125 is the same kind of tie
        // at six decimals.
        return std::ldexp(static_cast<double>(rng_() % 100000 * 2 + 1), rng_() % 2 ? -6 : -7);
      case 1:
        return std::uniform_real_distribution<double>(-1, 1)(rng_);
      case 2:
        // Exponents run from -20 to 19, from values that round to a signed zero up to ones far
        // wider than their field.
        return std::uniform_real_distribution<double>(-1, 1)(rng_) *
               std::pow(10.0, static_cast<int>(rng_() % 40) - 20);
      default:
        return std::uniform_real_distribution<double>(0, 1)(rng_);
    }
  }
  // Both ends are included and lo must not exceed hi. Int(-5, 100000) takes the remainder by
  // 100006, then shifts it down by 5.
  int Int(int lo, int hi) { return lo + static_cast<int>(rng_() % (hi - lo + 1)); }

 private:
  std::mt19937_64 rng_;
  std::size_t edge_ = 0;
};

constexpr int kRows = 20000;

// One random row goes through three appenders, and the first mismatch ends the test.
TEST(WriterFormat, CoordinateUncertaintyAndVideoRecordsAsPrintf) {
  Values v(11);
  for (int k = 0; k < kRows; ++k) {
    CoordinateRow row;
    // Braces evaluate left to right, so the draws keep their order. An interval of -999 ms takes
    // four characters in a three-wide field, which must widen, not cut.
    row.time = {v.Int(0, 23),  v.Int(0, 59),      v.Int(0, 59),
                v.Int(0, 999), v.Int(-5, 100000), v.Int(-999, 999)};
    row.x = v.Next(), row.y = v.Next(), row.z = v.Next();
    row.fitted = k % 5 != 0;
    row.reasons = v.Int(0, 31);
    for (double& c : row.covariance) c = v.Next();
    const SampleTime& t = row.time;
    std::string got;
    AppendCoordinateRecord(got, row);
    ASSERT_EQ(got, Format("%2d %s %2d %s %2d %s %3d %8d %s %3d %+18.5f %+9.5f %+9.5f \n", t.hour,
                          ":", t.minute, ":", t.second, ":", t.millisecond, t.interval_s, ":",
                          t.interval_ms, row.x, row.y, row.z));

    // An unfitted row, here every fifth from row 0, is expected to show zeros whatever its
    // covariance holds.
    double sx = 0, sy = 0, sz = 0, rxy = 0, rxz = 0, ryz = 0;
    if (row.fitted) {
      const auto& c = row.covariance;
      // The covariance is a 3x3 matrix by rows, with variances at 0, 4 and 8. Variances 4 and 9
      // with covariance 3 give deviations 2 and 3 and correlation 3 / (2 * 3) = 0.5. Random
      // variances may be negative or zero, so NaN and infinity reach the expected line too.
      sx = std::sqrt(c[0]), sy = std::sqrt(c[4]), sz = std::sqrt(c[8]);
      rxy = c[1] / (sx * sy), rxz = c[2] / (sx * sz), ryz = c[5] / (sy * sz);
    }
    got.clear();
    AppendUncertaintyRecord(got, row);
    // The last two columns are a flag, 1 when unfitted, and the reason bits, where an unfitted row
    // has bit 0 set: reasons 6 is written as 7.
    ASSERT_EQ(got, Format("%2d %s %2d %s %2d %s %3d %8d %s %3d %14.6f %9.6f %9.6f %+9.5f %+9.5f "
                          "%+9.5f %5d %6d \n",
                          t.hour, ":", t.minute, ":", t.second, ":", t.millisecond, t.interval_s,
                          ":", t.interval_ms, sx, sy, sz, rxy, rxz, ryz, row.fitted ? 0 : 1,
                          row.fitted ? row.reasons : (row.reasons | 1)));

    got.clear();
    AppendVideoRecord(got, row);
    // The interval becomes one number in seconds: 12 s and 345 ms give 12.345.
    ASSERT_EQ(got, Format("%9.3f %+9.5f %+9.5f %+9.5f \n", t.interval_s + t.interval_ms / 1000.0,
                          row.x, row.y, row.z));
  }
}

TEST(WriterFormat, RelativeCountRecordsAsPrintf) {
  Values v(12);
  for (int k = 0; k < kRows; ++k) {
    std::array<double, kDetectors> rc;
    for (double& r : rc) r = v.Next();
    const int h = v.Int(0, 23), m = v.Int(0, 59), s = v.Int(0, 59), ms = v.Int(0, 999);
    const int ds = v.Int(0, 59), dms = v.Int(0, 999);
    std::string got;
    AppendRealRelativeCountRecord(got, h, m, s, ms, ds, dms, rc.data());
    // The first share has a wider field than the rest: 0.08333 gets seven spaces before it here,
    // three in the later columns.
    std::string want = Format("%2d %s %2d %s %2d %s %3d %3d %s %3d %13.5f", h, ":", m, ":", s, ":",
                              ms, ds, ":", dms, rc[0]);
    for (int i = 1; i < kDetectors; ++i) want += Format(" %9.5f", rc[i]);
    want += " \n";
    ASSERT_EQ(got, want);

    const double x = v.Next(), y = v.Next(), z = v.Next();
    got.clear();
    AppendSimRelativeCountRecord(got, x, y, z, rc.data());
    // Width 1 never pads, so only the sign and the magnitude set the length of a position, and
    // -0.0 prints as -0.00000.
    want = Format("%+1.5f %+1.5f %+1.5f", x, y, z);
    for (int i = 0; i < kDetectors; ++i) want += Format(" %+9.5f", rc[i]);
    want += " \n";
    ASSERT_EQ(got, want);
  }
}

}  // namespace
}  // namespace rpt::reconstruction
