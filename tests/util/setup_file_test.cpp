// The setup CSV, read by the calibration and the least-squares
// reconstruction alike: it round-trips exactly, and every bad line is named.

#include "util/setup_file.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "util/default_setup.h"
#include "util/error.h"

namespace rpt {
namespace {

class SetupFileTest : public util_test::ScratchTest {};

// The macro is wrapped in std::string so that the + below joins strings, not two char pointers.
std::string Fixture() { return std::string(RPT_FIXTURES_DIR) + "/montecarlo/setup.csv"; }

// Splits at newlines without keeping them. A final newline adds no empty last line, so "a\nb\n"
// gives two lines, while a blank line in the middle is kept as an empty string.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Without a closing newline, end is npos and the count is huge; substr cuts it to what
    // remains, so the last line is still taken whole.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Reads the fixture, saves it and reads it again, then pins the written text and the mapping from
// columns to fields. The array counts from 0 and the file from 1, so setup[1] is detector 2.
TEST_F(SetupFileTest, RoundTripsToTheSameValues) {
  const CalibrationSetup setup = ReadSetupFile(Fixture());
  EXPECT_EQ(setup[1].y_cm, 17.3205);
  EXPECT_EQ(setup[11].z_cm, 26);
  EXPECT_EQ(setup[0].mu_per_m, 8.6);
  WriteSetupFile(Path("saved.csv"), setup);
  const CalibrationSetup again = ReadSetupFile(Path("saved.csv"));
  for (int d = 0; d < 12; ++d) {
    // Comparing bytes is stricter than ==: a zero that came back as negative zero would pass ==
    // but fails here.
    EXPECT_EQ(std::memcmp(&again[d], &setup[d], sizeof setup[d]), 0) << d;
  }
  // Index 0 is the header, so index 2 is detector 2. The row pins the number style too: 5 without
  // decimals, 1e-05 in exponent form.
  EXPECT_EQ(Lines(Read("saved.csv"))[2], "2,-10,17.3205,5,1e-05,8.6,0,0,0");

  // The default setup as `rpt setup` writes it, byte for byte.
  WriteSetupFile(Path("default.csv"), DefaultCalibrationSetup());
  EXPECT_EQ(Lines(Read("default.csv"))[0], kSetupHeader);
  EXPECT_EQ(Lines(Read("default.csv"))[3], "3,-10,-17.3205,5,1e-06,8.57,8.1,-0.35,0");

  // Values of every column land in their fields.
  std::string text = std::string(kSetupHeader) + "\n";
  // The y column holds the detector number, so s[6].y_cm must be 7, which shows the rows land in
  // order. The values in that row all differ, so two swapped columns would fail a check below.
  for (int i = 1; i <= 12; ++i) {
    text += std::to_string(i) + ",1.5," + std::to_string(i) + ",3,1e-6,12.5,6.1,-0.5,0.25\n";
  }
  Write("columns.csv", text);
  const CalibrationSetup s = ReadSetupFile(Path("columns.csv"));
  EXPECT_EQ(s[6].x_cm, 1.5);
  EXPECT_EQ(s[6].y_cm, 7.0);
  EXPECT_EQ(s[6].z_cm, 3.0);
  EXPECT_EQ(s[6].dead_time_s, 1e-6);
  EXPECT_EQ(s[6].mu_per_m, 12.5);
  EXPECT_EQ(s[6].ea0, 6.1);
  EXPECT_EQ(s[6].ea1, -0.5);
  EXPECT_EQ(s[6].ea2, 0.25);
}

// The gain column may be missing on reading, which means gain 1, and is written only when some
// gain needs it. The steps build on each other: the plain file made first is the reference for the
// later comparison.
TEST_F(SetupFileTest, GainColumnIsOptionalAndWrittenOnlyWhenAGainDiffersFromOne) {
  // Every gain 1: the nine-column file, byte for byte as before.
  CalibrationSetup setup = DefaultCalibrationSetup();
  WriteSetupFile(Path("plain.csv"), setup);
  const std::string plain = Read("plain.csv");
  for (int d = 0; d < 12; ++d) EXPECT_EQ(ReadSetupFile(Path("plain.csv"))[d].gain, 1.0);

  // A file with the column, every gain 1, reads to the same setup and saves
  // back as the plain file.
  std::string text = std::string(kSetupHeaderWithGain) + "\n";
  const std::vector<std::string> rows = Lines(plain);
  // Starts at 1 to leave out the nine-column header, since the text already begins with the
  // ten-column one.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (!rows[i].empty()) text += rows[i] + ",1\n";
  }
  Write("ones.csv", text);
  WriteSetupFile(Path("again.csv"), ReadSetupFile(Path("ones.csv")));
  // The source file had ten columns, yet the saved one matches the nine-column file: the choice
  // follows the gains, not the form that was read.
  EXPECT_EQ(Read("again.csv"), plain);

  // One gain off 1: the column is written and round-trips exactly.
  setup[4].gain = 0.8734;
  WriteSetupFile(Path("gain.csv"), setup);
  EXPECT_EQ(Lines(Read("gain.csv"))[0], kSetupHeaderWithGain);
  EXPECT_EQ(Lines(Read("gain.csv"))[5], "5,-10,17.3205,12,1e-06,8.57,8.1,-0.35,0,0.8734");
  // Once one gain differs, the rows with gain 1 carry the column as well, since the header sets
  // one width for the file.
  EXPECT_EQ(Lines(Read("gain.csv"))[6], "6,-10,-17.3205,12,1e-06,8.57,8.1,-0.35,0,1");
  const CalibrationSetup back = ReadSetupFile(Path("gain.csv"));
  EXPECT_EQ(back[4].gain, 0.8734);
  EXPECT_EQ(back[5].gain, 1.0);

  const std::string header = std::string(kSetupHeaderWithGain) + "\n";
  // Each text has only one row or none, so the fault must be reported as it is met; a reader that
  // counted the rows first would complain of missing detectors instead. The first case is a valid
  // nine-field row that fails only because the header promises ten.
  const std::pair<std::string, std::string> bad[] = {
      {header + "1,1,2,3,0,0,1,1,1\n", "bad.csv:2: expected 10 fields, found 9"},
      {header + "1,1,2,3,0,0,1,1,1,0\n", "bad.csv:2: gain 0 is not above 0"},
      {header + "1,1,2,3,0,0,1,1,1,-0.5\n", "bad.csv:2: gain -0.5 is not above 0"},
      {header + "1,1,2,3,0,0,1,1,1,g\n", "bad.csv:2: field 10 (\"g\") is not a number"},
      {std::string(kSetupHeader) + ",gains\n", "bad.csv:1: expected the header"},
  };
  for (const auto& [bad_text, message] : bad) {
    Write("bad.csv", bad_text);
    try {
      ReadSetupFile(Path("bad.csv"));
      ADD_FAILURE() << message << ": accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST_F(SetupFileTest, NamesTheBadLine) {
  std::string good;
  {
    std::ifstream in(Fixture());
    std::stringstream s;
    s << in.rdbuf();
    good = s.str();
  }
  const std::vector<std::string> lines = Lines(good);
  // Returns the fixture with one line, counted from 1 as in the messages, replaced by text. An
  // empty text drops the line altogether instead of leaving a blank one.
  auto with = [&](int line, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (static_cast<int>(i) + 1 == line) {
        if (!text.empty()) out += text + "\n";
      } else {
        out += lines[i] + "\n";
      }
    }
    return out;
  };
  const std::string header = std::string(kSetupHeader) + "\n";
  const std::pair<std::string, std::string> bad[] = {
      {with(1, "detector,x,y,z"), "bad.csv:1: expected the header"},
      {with(4, "3,-10,-17.3205,5,1e-05,8.6,0,0"), "bad.csv:4: expected 9 fields, found 8"},
      {with(6, "5,-10,17.3205,12,abc,8.6,0,0,0"), "bad.csv:6: field 5 (\"abc\") is not a number"},
      {with(6, "5,-10,17.3205,12,inf,8.6,0,0,0"), "bad.csv:6: field 5 (\"inf\") is not a number"},
      {with(3, "7,-10,17.3205,5,1e-05,8.6,0,0,0"), "bad.csv:3: expected detector 2"},
      {with(13, ""), "bad.csv:12: holds 11 detector rows, twelve needed"},
      {with(6, "5,-10,17.3205,12,-1e-05,8.6,0,0,0"), "bad.csv:6: dead_time_s -1e-05 is below 0"},
      {with(6, "5,-10,17.3205,12,1e-05,-8.6,0,0,0"), "bad.csv:6: mu_per_m -8.6 is below 0"},
      {good + "13,1,2,3,0,0,1,1,1\n", "bad.csv:14: more than twelve detector rows"},
      {header + "1,1,2,3,0,0,1,1\n", "bad.csv:2: expected 9 fields, found 8"},
      {header + "1,1,2,x,0,0,1,1,1\n", "bad.csv:2: field 4 (\"x\") is not a number"},
      {header + "13,1,2,3,0,0,1,1,1\n", "bad.csv:2: expected detector 1"},
      {header + "1,1,2,3,0,0,1,1,1\n", "bad.csv:2: holds 1 detector rows, twelve needed"},
      {"", "bad.csv: is empty (no setup header)"},
      {with(4, "3,1e10,-17.3205,5,1e-05,8.6,0,0,0"),
       "bad.csv:4: x_cm 1e10 is outside -1000 to 1000 cm (10 m either way)"},
      {with(4, "3,-10,-1000.5,5,1e-05,8.6,0,0,0"),
       "bad.csv:4: y_cm -1000.5 is outside -1000 to 1000 cm (10 m either way)"},
      {with(4, "3,-10,-17.3205,1e300,1e-05,8.6,0,0,0"),
       "bad.csv:4: z_cm 1e300 is outside -1000 to 1000 cm (10 m either way)"},
      {"\xEF\xBB\xBF" + good,
       "bad.csv:1: starts with a UTF-8 byte-order mark (bytes EF BB BF); save the file without it"},
  };
  for (const auto& [text, message] : bad) {
    Write("bad.csv", text);
    try {
      ReadSetupFile(Path("bad.csv"));
      ADD_FAILURE() << message << ": accepted";
    } catch (const Error& e) {
      // The message starts with the scratch directory, which changes, so only the part from the
      // file name on is looked for.
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  try {
    ReadSetupFile(Path("none.csv"));
    ADD_FAILURE();
  } catch (const Error& e) {
    // Here the path is known in full, so the whole message is compared, including the system's
    // text for a missing file.
    EXPECT_EQ(std::string(e.what()),
              Path("none.csv") + ": cannot be opened: No such file or directory");
  }
}

}  // namespace
}  // namespace rpt
