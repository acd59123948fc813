/*
 * Pins the exact text of the grid file and checks that it reads back correctly. Each test writes
 * the file into its own scratch directory first, then either compares lines and bytes or parses it
 * again. Damaged copies are built from lines of the good file, so the reader's errors can be tied
 * to one known defect.
 */
#include "montecarlo/grid.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.h"
#include "util/error.h"

namespace rpt::montecarlo {
namespace {

using testing::Lines;
using testing::ReadAll;
using testing::ScratchDir;

TEST(GridFile, QuotedRecordsAndByteIdenticalRerun) {
  ScratchDir dir;
  WriteGridFile(dir / "GCoordinate.txt");
  const std::string first = ReadAll(dir / "GCoordinate.txt");
  const auto lines = Lines(first);
  ASSERT_EQ(lines.size(), 2u + 19200u);
  EXPECT_EQ(lines[0], "Point    Radius          X            Y            Z");
  EXPECT_EQ(lines[1], "");
  // Record k sits on line k + 1 (0-based): header and blank line first.
  EXPECT_EQ(lines[2], "    1  +0.00740270  +0.00731157  +0.00115804  +0.00500000 ");
  EXPECT_EQ(lines[3], "    2  +0.00740270  +0.00704039  +0.00228756  +0.00500000 ");
  EXPECT_EQ(lines[4], "    3  +0.00740270  +0.00659586  +0.00336075  +0.00500000 ");
  // Record 41 has a larger radius at the same height, and record 321 is the first one quoted at
  // the next height, so a change in the nesting order of the grid would show up here.
  EXPECT_EQ(lines[42], "   41  +0.01480541  +0.01462314  +0.00231603  +0.00500000 ");
  EXPECT_EQ(lines[322], "  321  +0.00761791  +0.00752437  +0.00119012  +0.01000000 ");
  EXPECT_EQ(lines[19201], "19200  +0.16079815  +0.14993852  -0.05809031  +0.29999986 ");
  EXPECT_EQ(first.back(), '\n');

  WriteGridFile(dir / "GCoordinate.txt");
  EXPECT_EQ(ReadAll(dir / "GCoordinate.txt"), first);
  EXPECT_FALSE(std::filesystem::exists(dir / "GCoordinate.txt.part"));
}

TEST(GridFile, ReadsBackAndReportsShortOrBadFiles) {
  ScratchDir dir;
  WriteGridFile(dir / "GCoordinate.txt");
  const auto points = ReadGridFile(dir / "GCoordinate.txt", 19200);
  ASSERT_EQ(points.size(), 19200u);
  // The values read are the printed ones with eight decimals, so they are compared with the
  // decimal text and not with a recomputed coordinate.
  EXPECT_DOUBLE_EQ(points[0].x, 0.00731157);
  EXPECT_DOUBLE_EQ(points[19199].z, 0.29999986);

  // Truncated after three records, and a record with a broken field.
  const std::string text = ReadAll(dir / "GCoordinate.txt");
  const auto lines = Lines(text);
  testing::WriteAll(dir / "short.txt",
                    lines[0] + "\n\n" + lines[2] + "\n" + lines[3] + "\n" + lines[4] + "\n");
  try {
    ReadGridFile(dir / "short.txt", 19200);
    FAIL() << "short grid accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("short.txt:"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("holds 3 grid records"), std::string::npos) << e.what();
  }
  testing::WriteAll(dir / "bad.txt",
                    lines[0] + "\n\n" + lines[2] + "\n    2  +0.0074  +0.00x04039  +0.1  +0.2 \n");
  try {
    ReadGridFile(dir / "bad.txt", 2);
    FAIL() << "bad field accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("bad.txt:4:"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ReadGridFile(dir / "missing.txt", 1), Error);
}

}  // namespace
}  // namespace rpt::montecarlo
