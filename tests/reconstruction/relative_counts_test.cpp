#include "reconstruction/relative_counts.h"

#include <gtest/gtest.h>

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
