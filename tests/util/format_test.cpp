// The field appenders against the printf conversions they replace: every
// (width, precision, sign flag) a writer of the program uses, on random
// doubles over the whole exponent range, exact rounding ties, signed zeros,
// subnormals, the extremes and the non-finite values.

#include "util/format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

struct FixedCase {
  int width, precision;
  bool plus;
};

// Every fixed conversion the program's writers use, and a few around them.
constexpr FixedCase kFixed[] = {
    {9, 2, true},  {9, 5, true},   {9, 5, false}, {13, 5, false}, {1, 5, true},
    {18, 5, true}, {11, 2, false}, {12, 5, true}, {13, 8, true},  {20, 8, true},
    {15, 8, true}, {14, 6, false}, {9, 6, false}, {9, 3, false},  {1, 8, true},
    {0, 0, false}, {0, 0, true},   {5, 1, false}, {0, 17, false}, {40, 20, true},
};

std::string ByPrintf(double v, const FixedCase& c) {
  char format[32];
  std::snprintf(format, sizeof format, "%%%s%d.%df", c.plus ? "+" : "", c.width, c.precision);
  const int n = std::snprintf(nullptr, 0, format, v);
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), format, v);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

std::string ByAppender(double v, const FixedCase& c) {
  std::string s = "<";  // appends, never replaces
  rpt::AppendFixed(s, v, c.width, c.precision, c.plus);
  return s.substr(1);
}

// The record-buffer form: printf's bytes, or nullptr (the general way).
std::string ByPutter(double v, const FixedCase& c, bool* declined) {
  char buffer[2 * rpt::kFieldRoom];
  const char* end = rpt::PutFixed(buffer, v, c.width, c.precision, c.plus);
  *declined = end == nullptr;
  return end == nullptr ? std::string()
                        : std::string(buffer, static_cast<std::size_t>(end - buffer));
}

void ExpectSameFixed(double v) {
  for (const FixedCase& c : kFixed) {
    ASSERT_EQ(ByAppender(v, c), ByPrintf(v, c))
        << "value " << std::hexfloat << v << " width " << c.width << " precision " << c.precision
        << (c.plus ? " with +" : "");
    bool declined = false;
    const std::string put = ByPutter(v, c, &declined);
    if (!declined) {
      ASSERT_EQ(put, ByPrintf(v, c)) << "PutFixed, value " << std::hexfloat << v << " width "
                                     << c.width << " precision " << c.precision;
    }
  }
}

TEST(AppendFixed, EdgeValuesAsPrintf) {
  const double edges[] = {0.0,
                          -0.0,
                          0.5,
                          -0.5,
                          1.5,
                          2.5,
                          -2.5,
                          0.125,
                          0.375,
                          -0.125,
                          0.005,
                          0.015,
                          1e-5,
                          5e-6,
                          -5e-6,
                          4.9999999e-6,
                          0.000005000000000001,
                          -0.004,
                          -1e-300,
                          9.999995,
                          99999.999995,
                          0.999999995,
                          1e15,
                          1e16 + 2,
                          123456789012345678.0,
                          1e22,
                          1e23,
                          1e300,
                          -1e300,
                          DBL_MAX,
                          -DBL_MAX,
                          DBL_MIN,
                          std::numeric_limits<double>::denorm_min(),
                          -std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN(),
                          -std::numeric_limits<double>::quiet_NaN()};
  for (double v : edges) ExpectSameFixed(v);
}

// m / 2^(p+1) with m odd has exactly p+1 decimals, the last a 5: an exact tie
// at p decimals, which printf rounds to even.
TEST(AppendFixed, ExactTiesRoundToEvenAsPrintf) {
  std::mt19937_64 rng(7);
  for (const FixedCase& c : kFixed) {
    if (c.precision > 20) continue;
    for (int k = 0; k < 2000; ++k) {
      const std::uint64_t m = (rng() >> 20) | 1;  // odd, 44 bits: exact in a double
      const double v = std::ldexp(static_cast<double>(m), -(c.precision + 1)) * (k % 2 ? -1 : 1);
      const double small = std::ldexp(static_cast<double>((k * 2 + 1) % 4096), -(c.precision + 1));
      ASSERT_EQ(ByAppender(v, c), ByPrintf(v, c)) << std::hexfloat << v;
      ASSERT_EQ(ByAppender(small, c), ByPrintf(small, c)) << std::hexfloat << small;
      ASSERT_EQ(ByAppender(-small, c), ByPrintf(-small, c)) << std::hexfloat << -small;
    }
  }
}

TEST(AppendFixed, RandomValuesOverTheWholeRangeAsPrintf) {
  std::mt19937_64 rng(2024);
  // Any bit pattern: every exponent, subnormals, NaN payloads.
  for (int k = 0; k < 3000; ++k) {
    const std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    ExpectSameFixed(v);
  }
  // The magnitudes the files hold: coordinates, relative counts, counts.
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  for (int k = 0; k < 30000; ++k) {
    ExpectSameFixed(unit(rng) * std::pow(10.0, exponent(rng)));
  }
}

// Values just beside a decimal half-way point, where a rounding taken from an
// inexact scaled value would go the wrong way.
TEST(AppendFixed, NeighboursOfDecimalHalvesAsPrintf) {
  for (int p : {2, 3, 5, 6, 8}) {
    for (int n = 0; n < 3000; ++n) {
      const double half = (n + 0.5) / std::pow(10.0, p);
      for (double v : {std::nextafter(half, 0.0), half, std::nextafter(half, 1.0)}) {
        ExpectSameFixed(v);
        ExpectSameFixed(-v);
      }
    }
  }
}

// Every power of two and its neighbours (each binary exponent once), and the
// values whose decimal digits just fill or just overflow 64 bits at each
// precision: the edges of the short integer way of rounding.
TEST(AppendFixed, PowersOfTwoAndSixtyFourBitEdgesAsPrintf) {
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    for (double v : {std::nextafter(p, 0.0), p, std::nextafter(p, INFINITY)}) {
      for (const FixedCase& c : kFixed) {
        ASSERT_EQ(ByAppender(v, c), ByPrintf(v, c)) << std::hexfloat << v;
        ASSERT_EQ(ByAppender(-v, c), ByPrintf(-v, c)) << std::hexfloat << -v;
      }
    }
  }
  for (int precision = 0; precision <= 18; ++precision) {
    const double edge = 18446744073709551616.0 / std::pow(10.0, precision);
    double v = edge;
    for (int k = 0; k < 40; ++k) v = std::nextafter(v, 0.0);
    for (int k = 0; k < 80; ++k, v = std::nextafter(v, INFINITY)) {
      const FixedCase c{0, precision, false};
      ASSERT_EQ(ByAppender(v, c), ByPrintf(v, c)) << std::hexfloat << v << " " << precision;
    }
  }
}

TEST(AppendInt, AsPrintf) {
  std::mt19937_64 rng(5);
  std::vector<std::int64_t> values = {0,   1,    -1, 9,  10,  99,        100,       -99,      -100,
                                      999, 1000, 59, 23, -60, 123456789, INT64_MAX, INT64_MIN};
  for (int k = 0; k < 5000; ++k) {
    values.push_back(static_cast<std::int64_t>(rng()) >> (rng() % 64));
  }
  for (std::int64_t v : values) {
    for (int width : {0, 1, 2, 3, 5, 8, 20, 24}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%*" PRId64, width, v);
      std::string got = "x";
      rpt::AppendInt(got, v, width);
      ASSERT_EQ(got, std::string("x") + expected) << v << " width " << width;
      char buffer[2 * rpt::kFieldRoom];
      const char* end = rpt::PutInt(buffer, v, width);
      ASSERT_EQ(std::string(buffer, static_cast<std::size_t>(end - buffer)), expected)
          << v << " width " << width;
    }
  }
}

TEST(AppendPadded, AsPrintf) {
  for (const char* text : {"", "X", "Time", "Sampling Time", "Total Detections", "< 0.11 m"}) {
    for (int width : {0, 1, 5, 10, 12, 26}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%*s", width, text);
      std::string got;
      rpt::AppendPadded(got, text, width);
      EXPECT_EQ(got, expected) << '"' << text << "\" width " << width;
    }
  }
}

}  // namespace
