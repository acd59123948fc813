#include "analysis/coordinate_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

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

// Lines exactly as the writer prints them are read by fixed columns; the
// same values spaced otherwise are read the general way. Both give the same
// records to the last bit (negative zero, full-width columns, random values),
// and a line that only looks like the writer's is judged the general way.
TEST(CoordinateLine, WriterColumnsAndFreeSpacingGiveTheSameRecord) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  std::vector<std::array<double, 3>> positions = {{-0.0, 0.0, -0.000004},
                                                  {99999999999.99999, -9.99999, 9.99999},
                                                  {0.000005, 1e-7, -0.5},
                                                  {9999999999.99999, -0.00001, 0.99999},
                                                  {-1234567890.12345, 9.5, -9.5}};
  for (int k = 0; k < 200; ++k) positions.push_back({uni(rng) * 0.2, uni(rng) * 0.2, uni(rng)});
  int n = 0;
  for (const auto& p : positions) {
    char writer[160], loose[160];
    const int h = n % 24, m = n % 60, s = (n * 7) % 60, ms = (n * 37) % 1000, is = n % 3,
              ims = (n * 13) % 1000;
    std::snprintf(writer, sizeof writer,
                  "%2d %s %2d %s %2d %s %3d %8d %s %3d %+18.5f %+9.5f %+9.5f ", h, ":", m, ":", s,
                  ":", ms, is, ":", ims, p[0], p[1], p[2]);
    ASSERT_EQ(std::string(writer).size(), 73u) << writer;
    std::snprintf(loose, sizeof loose, "%d  :%s %d : %d : %d\t%d : %d %+.5f %+.5f %+.5f", h, "", m,
                  s, ms, is, ims, p[0], p[1], p[2]);
    CoordinateRecord a, b;
    ASSERT_TRUE(CoordinateReader::ParseLine("c.txt", writer, 3, &a));
    ASSERT_TRUE(CoordinateReader::ParseLine("c.txt", loose, 3, &b)) << loose;
    const double fa[] = {a.hour, a.minute, a.second, a.millisecond, a.interval_s, a.interval_ms,
                         a.x,    a.y,      a.z};
    const double fb[] = {b.hour, b.minute, b.second, b.millisecond, b.interval_s, b.interval_ms,
                         b.x,    b.y,      b.z};
    for (int f = 0; f < 9; ++f) {
      EXPECT_EQ(fa[f], fb[f]) << writer;
      EXPECT_EQ(std::signbit(fa[f]), std::signbit(fb[f])) << writer;
    }
    EXPECT_EQ(a.line, 3);
    ++n;
  }
  // Columns the writer never fills so but that still read as numbers: signs,
  // negative zero and leading zeros in the whole-number columns.
  const char* const odd[][2] = {
      {"-1 : +2 : -0 : 007       -0 : -10           -0.00000  +0.50000  -0.00001 ",
       "-1 : +2 : -0 : 007 -0 : -10 -0.00000 +0.50000 -0.00001"},
      {" 0 :  0 :  0 :   0 99999999 : 999  +9999999999.99999  -0.12345  +0.12345 ",
       "0 : 0 : 0 : 0 99999999 : 999 9999999999.99999 -0.12345 +0.12345"}};
  for (const auto& pair : odd) {
    ASSERT_EQ(std::string(pair[0]).size(), 73u) << pair[0];
    CoordinateRecord a, b;
    ASSERT_TRUE(CoordinateReader::ParseWriterLine(pair[0], &a)) << pair[0];  // by columns
    ASSERT_TRUE(CoordinateReader::ParseLine("c.txt", pair[1], 3, &b));
    const double fa[] = {a.hour, a.minute, a.second, a.millisecond, a.interval_s, a.interval_ms,
                         a.x,    a.y,      a.z};
    const double fb[] = {b.hour, b.minute, b.second, b.millisecond, b.interval_s, b.interval_ms,
                         b.x,    b.y,      b.z};
    for (int f = 0; f < 9; ++f) {
      EXPECT_EQ(fa[f], fb[f]) << pair[0];
      EXPECT_EQ(std::signbit(fa[f]), std::signbit(fb[f])) << pair[0] << " field " << f;
    }
  }
  // Writer-length lines that are not the writer's: a word where a number
  // belongs, a missing separator, a tab in a column.
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {"10 : 15 : 59 : 900        0 :  10           +0.01234  +0.00123  +0.3300x ",
       "c.txt:4: field 13 (Z) \"+0.3300x\" is not a finite number"},
      {"10 : 15 : 59 : 900        0 :  10           +0.01234 +0.00123+  +0.33000 ",
       "c.txt:4: field 12 (Y) \"+0.00123+\" is not a finite number"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(std::string(c.line).size(), 73u) << c.line;
    CoordinateRecord r;
    EXPECT_FALSE(CoordinateReader::ParseWriterLine(c.line, &r)) << c.line;
    try {
      CoordinateReader::ParseLine("c.txt", c.line, 4, &r);
      ADD_FAILURE() << "accepted " << c.line;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  CoordinateRecord r;
  ASSERT_TRUE(CoordinateReader::ParseLine(
      "c.txt", "10 : 15 : 59 : 900        0 :  10\t          +0.01234  +0.00123  +0.33000 ", 5,
      &r));
  EXPECT_EQ(r.interval_ms, 10.0);
  EXPECT_EQ(r.x, 0.01234);
}

// Lines read one after another give, line by line, what each gives alone:
// through digit-count changes, sign changes, lines that only look like the
// writer's (a letter where a digit was, a moved colon) and lines that are not
// of its length.
TEST(CoordinateLine, WriterLinesInARowGiveWhatEachGivesAlone) {
  std::mt19937_64 rng(4);
  std::vector<std::string> lines;
  for (int k = 0; k < 3000; ++k) {
    char text[160];
    const int ms = k * 10;
    const double x = std::sin(k * 0.05) * (k % 500 == 0 ? 1e5 : 0.2);
    const double y = std::cos(k * 0.07) * 0.2, z = 0.3 + 0.2 * std::sin(k * 0.01);
    std::snprintf(text, sizeof text, "%2d %s %2d %s %2d %s %3d %8d %s %3d %+18.5f %+9.5f %+9.5f ",
                  ms / 3600000 % 24, ":", ms / 60000 % 60, ":", ms / 1000 % 60, ":", ms % 1000,
                  static_cast<int>(rng() % 3) * (k % 7 == 0 ? -1 : 1), ":", 10, x, y, z);
    std::string line = text;
    if (k % 97 == 5) line[line.size() - 3] = 'x';  // a digit no more
    if (k % 89 == 7) std::swap(line[3], line[4]);  // a separator moved
    if (k % 83 == 9) line.pop_back();
    lines.push_back(line);
  }
  WriterLineParser parser;
  for (const std::string& line : lines) {
    CoordinateRecord alone, in_row;
    const bool a = CoordinateReader::ParseWriterLine(line, &alone);
    ASSERT_EQ(parser.Parse(line, &in_row), a) << line;
    if (!a) continue;
    const double fa[] = {alone.hour,        alone.minute,     alone.second,
                         alone.millisecond, alone.interval_s, alone.interval_ms,
                         alone.x,           alone.y,          alone.z};
    const double fb[] = {in_row.hour,        in_row.minute,     in_row.second,
                         in_row.millisecond, in_row.interval_s, in_row.interval_ms,
                         in_row.x,           in_row.y,          in_row.z};
    for (int f = 0; f < 9; ++f) {
      ASSERT_EQ(fa[f], fb[f]) << line << " field " << f;
      ASSERT_EQ(std::signbit(fa[f]), std::signbit(fb[f])) << line << " field " << f;
    }
  }
}

}  // namespace
}  // namespace rpt::analysis
