#include "reconstruction/relative_counts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>

#include "test_dir.h"
#include "util/error.h"

namespace rpt::reconstruction {
namespace {

using testing::Fixture;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kRealHeader =
    "       Time        Sampling Time    RC-S01    RC-S02    RC-S03    RC-S04    RC-S05    RC-S06"
    "    RC-S07    RC-S08    RC-S09    RC-S10    RC-S11    RC-S12\n\n";
const std::string kSimHeader =
    "    X        Y        Z       RC-S01    RC-S02    RC-S03    RC-S04    RC-S05    RC-S06    "
    "RC-S07"
    "    RC-S08    RC-S09    RC-S10    RC-S11    RC-S12\n\n";

class RealRelativeCountsTest : public testing::TempDir {};

// Count replacement (0, 1 and -3 become 1, 1.5 stays), the threshold (a sum
// equal to it is dropped), the first record's zero interval, the millisecond
// and second borrows across a minute, a dropped record not moving the
// reference time, and intervals taken modulo one minute.
TEST_F(RealRelativeCountsTest, WritesTheDocumentedRecords) {
  const auto r =
      WriteRealRelativeCounts(Fixture("counts_borrow.txt"), 12.0, Path("RealRelativeCounts.txt"));
  EXPECT_EQ(r.records, 5);
  EXPECT_EQ(r.accepted, 4);
  EXPECT_EQ(r.dropped, 1);
  const std::string expected =
      kRealHeader + "10 : 15 : 59 : 900   0 :   0       0.08333" + Repeat("   0.08333", 11) +
      " \n" + "10 : 16 :  0 : 100   0 : 200       0.08000   0.08000   0.08000   0.12000" +
      Repeat("   0.08000", 8) + " \n" + "10 : 16 :  2 :  50   1 : 950       0.06250" +
      Repeat("   0.06250", 10) + "   0.31250 \n" + "10 : 17 :  1 :  50  59 :   0       0.06250" +
      Repeat("   0.06250", 10) + "   0.31250 \n";
  EXPECT_EQ(Read("RealRelativeCounts.txt"), expected);
}

TEST_F(RealRelativeCountsTest, ThresholdJustBelowTheSumKeepsTheRecord) {
  const auto r = WriteRealRelativeCounts(Fixture("counts_borrow.txt"), 11.999999,
                                         Path("RealRelativeCounts.txt"));
  EXPECT_EQ(r.accepted, 5);
  // Twelve zero counts give twelve shares of 1/12.
  EXPECT_NE(Read("RealRelativeCounts.txt")
                .find("10 : 16 :  0 :  50   0 : 150       0.08333" + Repeat("   0.08333", 11)),
            std::string::npos);
}

TEST_F(RealRelativeCountsTest, HeaderOnlyGivesHeaderOnly) {
  WriteRealRelativeCounts(Fixture("counts_header_only.txt"), 0.0, Path("out.txt"));
  EXPECT_EQ(Read("out.txt"), kRealHeader);
}

// Bad input stops with the file and line named, and the previous output
// survives: a record without its time stamp, a word that is not a number, a
// file that is not a count file, a missing file.
TEST_F(RealRelativeCountsTest, BadInputNamesFileAndLineAndKeepsEarlierOutput) {
  const std::string header(
      "       Time              S01     S02     S03     S04     S05     S06     S07     S08     S09"
      "     S10     S11     S12\n\n");
  const std::string good = "10 :  0 :  0 :   0" + Repeat("      5 ", 12) + "\n";
  struct Case {
    std::string text, where;
  } cases[] = {
      {header + good + Repeat("      5 ", 12) + "\n", "in.txt:4: expected 19 fields, found 12"},
      {header + good + "10 :  0 :  0 :   x" + Repeat("      5 ", 12) + "\n",
       "in.txt:4: millisecond \"x\" is not a whole number"},
      {header + "10 :  0 :  0 :   0" + Repeat("      5 ", 11) + "    5e\n",
       "in.txt:3: count \"5e\" is not a number"},
      {kRealHeader, "in.txt:1: the header has 15 words, expected 13"},
      {"", "in.txt: is empty"},
  };
  for (const Case& c : cases) {
    Write("in.txt", c.text);
    Write("out.txt", "earlier output");
    try {
      WriteRealRelativeCounts(Path("in.txt"), 0.0, Path("out.txt"));
      ADD_FAILURE() << "no error for " << c.where;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
    }
    EXPECT_EQ(Read("out.txt"), "earlier output");
  }
  EXPECT_THROW(WriteRealRelativeCounts(Path("missing.txt"), 0.0, Path("out.txt")), Error);
  EXPECT_EQ(Read("out.txt"), "earlier output");
}

// A count file of many pieces (read in parallel): the lines are printf's,
// the interval of each piece's first kept sample reaches back over dropped
// samples into earlier pieces, and an error deep in the file names its line.
TEST_F(RealRelativeCountsTest, LongFileGivesThePrintfLinesAndNamesALateBadLine) {
  const std::string header = "Time" + Repeat(" S", 12) + "\n\n";
  std::string in = header, expected = kRealHeader;
  std::mt19937 rng(5);
  int prev_s = 0, prev_ms = 0;
  bool written = false;
  char line[256];
  constexpr int kRecords = 20000;  // about 2 MB: several pieces
  for (int k = 0; k < kRecords; ++k) {
    const int ms = k * 7, h = (ms / 3600000) % 24, m = (ms / 60000) % 60, s = (ms / 1000) % 60;
    const int milli = ms % 1000;
    std::snprintf(line, sizeof line, "%2d : %2d : %2d : %3d", h, m, s, milli);
    in += line;
    // Runs of dropped samples (all counts 0: sum 12, at the threshold).
    const bool drop = (k / 50) % 7 == 3;
    std::array<double, 12> c{};
    double sum = 0;
    for (int i = 0; i < 12; ++i) {
      const int n = drop ? 0 : static_cast<int>(rng() % 5000);
      std::snprintf(line, sizeof line, " %6d", n);
      in += line;
      c[i] = n <= 1 ? 1.0 : n;
      sum += c[i];
    }
    in += "\n";
    if (sum <= 12.0) continue;
    int dms = milli - prev_ms, ds = s - prev_s;
    if (dms < 0) dms += 1000, ds -= 1;
    if (ds < 0) ds += 60;
    if (!written) ds = dms = 0;
    prev_s = s, prev_ms = milli, written = true;
    std::snprintf(line, sizeof line, "%2d %s %2d %s %2d %s %3d %3d %s %3d %13.5f", h, ":", m, ":",
                  s, ":", milli, ds, ":", dms, c[0] / sum);
    expected += line;
    for (int i = 1; i < 12; ++i) {
      std::snprintf(line, sizeof line, " %9.5f", c[i] / sum);
      expected += line;
    }
    expected += " \n";
  }
  Write("in.txt", in);
  const auto r = WriteRealRelativeCounts(Path("in.txt"), 12.0, Path("out.txt"));
  EXPECT_EQ(r.records, kRecords);
  EXPECT_EQ(r.accepted + r.dropped, kRecords);
  EXPECT_EQ(Read("out.txt"), expected);

  Write("in.txt",
        in + "10 :  0 :  0 :   0" + Repeat("      5 ", 11) + "\n" + in.substr(header.size()));
  Write("out.txt", "earlier output");
  try {
    WriteRealRelativeCounts(Path("in.txt"), 12.0, Path("out.txt"));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), Path("in.txt") + ":" + std::to_string(kRecords + 3) +
                                         ": expected 19 fields, found 18");
  }
  EXPECT_EQ(Read("out.txt"), "earlier output");
}

class SimRelativeCountsTest : public testing::TempDir {};

// Positions copied with their sign, a zero count kept at +0.00000 (nothing is
// raised on the simulated side), a zero-sum record written as zeros and counted.
TEST_F(SimRelativeCountsTest, WritesTheDocumentedRecords) {
  const auto r = WriteSimRelativeCounts(Fixture("joined_small.txt"), Path("Sim.txt"));
  EXPECT_EQ(r.records, 3);
  EXPECT_EQ(r.zero_sum, 1);
  const std::string expected = kSimHeader + "+0.05750 +0.00000 +0.00500" + Repeat("  +0.06250", 8) +
                               Repeat("  +0.12500", 4) + " \n" +
                               "-0.09500 +0.01000 +0.30000  +0.00000" + Repeat("  +0.09091", 11) +
                               " \n" + "+0.00000 +0.00000 +0.10000" + Repeat("  +0.00000", 12) +
                               " \n";
  EXPECT_EQ(Read("Sim.txt"), expected);
}

TEST_F(SimRelativeCountsTest, BadRecordNamesLineAndKeepsEarlierOutput) {
  std::string text = "X Y Z a b c d e f g h i j k l\n\n";
  text += "+0.1 +0.1 +0.1 1 1 1 1 1 1 1 1 1 1 1 1 \n";
  text += "+0.1 +0.1 +0.1 1 1 1 1 1 1 1 1 1 1 1 \n";
  Write("joined.txt", text);
  Write("Sim.txt", "earlier");
  try {
    WriteSimRelativeCounts(Path("joined.txt"), Path("Sim.txt"));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("joined.txt:4: expected 15 fields, found 14"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Read("Sim.txt"), "earlier");
}

}  // namespace
}  // namespace rpt::reconstruction
