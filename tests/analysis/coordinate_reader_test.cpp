#include "analysis/coordinate_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace rpt::analysis {
namespace {

// Every accepted number must be exactly the value the C library's strtod
// gives (the reader has a fast path for plain decimals).
TEST(ParseNumber, AgreesWithStrtodToTheLastBit) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  const char* formats[] = {"%+.5f", "%+18.5f", "%.9f", "%.15f", "%.17g", "%.3e", "%+.0f"};
  for (int n = 0; n < 100000; ++n) {
    const double scale = std::pow(10.0, static_cast<int>(rng() % 12) - 4);
    char text[64];
    std::snprintf(text, sizeof text, formats[n % 7], uni(rng) * scale);
    std::string token(text);
    token.erase(0, token.find_first_not_of(' '));
    double got = 0;
    ASSERT_TRUE(ParseNumber(token, &got)) << token;
    const double want = std::strtod(token.c_str(), nullptr);
    ASSERT_EQ(std::signbit(got), std::signbit(want)) << token;
    ASSERT_EQ(got, want) << token;
  }
  for (const char* token : {"0", "-0", "+0.00000", "500", "999999999999999", "1234567890123456789",
                            "0.1234567890123456789", ".5", "5.", "1e3", "+7E-2"}) {
    double got = 0;
    ASSERT_TRUE(ParseNumber(token, &got)) << token;
    EXPECT_EQ(got, std::strtod(token, nullptr)) << token;
    EXPECT_EQ(std::signbit(got), std::signbit(std::strtod(token, nullptr))) << token;
  }
}

TEST(ParseNumber, RefusesWhatIsNotOneFiniteNumber) {
  for (const char* token : {"", "+", "-", ".", ":", "1:", "1.2.3", "++1", "+-1", "--1", "1e",
                            "0x10", "nan", "inf", "-inf", "1e999", "12a", "a12"}) {
    double v = 0;
    EXPECT_FALSE(ParseNumber(token, &v)) << token;
  }
}

}  // namespace
}  // namespace rpt::analysis
