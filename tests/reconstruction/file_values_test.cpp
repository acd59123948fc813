// Numbers read from files are checked for what they can physically be: a
// count file, a joined file, a map or a measured relative-count file holding
// a value no detector or position can have is refused with "<file>:<line>:
// what", and the output is left as it was. The program's own rules for odd
// but possible values (counts of 1 or less, map records summing to 0) stay.

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "reconstruction/count_records.h"
#include "reconstruction/reconstruct.h"
#include "reconstruction/relative_counts.h"
#include "reconstruction/sim_map.h"
#include "test_dir.h"
#include "util/error.h"

namespace rpt::reconstruction {
namespace {

using testing::TempDir;

class FileValuesTest : public TempDir {
 protected:
  static std::string ReadFixture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The fixture with its n-th word of line `line` (1-based) replaced.
  static std::string Spoil(const std::string& text, int line, int word, const std::string& by) {
    std::istringstream in(text);
    std::string out, l;
    for (int n = 1; std::getline(in, l); ++n) {
      if (n == line) {
        std::istringstream words(l);
        std::string w, rebuilt;
        for (int k = 1; words >> w; ++k) rebuilt += (k == word ? by : w) + " ";
        l = rebuilt;
      }
      out += l + "\n";
    }
    return out;
  }
  void ExpectRefused(const std::string& name, const std::function<void()>& run,
                     const std::string& message) {
    Write("out.txt", "old");
    try {
      run();
      ADD_FAILURE() << name << ": accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << name << ": " << e.what();
    }
    EXPECT_EQ(Read("out.txt"), "old") << name;
  }
};

TEST_F(FileValuesTest, CountFileValuesOutsideTheCounterAreRefused) {
  const std::string counts =
      ReadFixture(std::string(RPT_FIXTURES_DIR) + "/acquisition/fast_run_5.txt");
  // Line 3 is the first record; word 8 its first count.
  const struct {
    const char* token;
    int word;
    const char* message;
  } cases[] = {
      {"nan", 8, "in.txt:3: count \"nan\" is not a finite number"},
      {"inf", 9, "in.txt:3: count \"inf\" is not a finite number"},
      {"1e999", 10, "in.txt:3: count \"1e999\" is not a finite number"},
      {"3000000000", 11, "in.txt:3: count 3000000000 is outside -2147483648..2147483647"},
      {"24", 1, "in.txt:3: hour 24 is outside 0..23"},
      {"60", 3, "in.txt:3: minute 60 is outside 0..59"},
      {"1000", 7, "in.txt:3: millisecond 1000 is outside 0..999"},
      {"1e300", 12, "in.txt:3: count 1e300 is outside -2147483648..2147483647"},
      {"25", 1, "in.txt:3: hour 25 is outside 0..23"},
      {"61", 3, "in.txt:3: minute 61 is outside 0..59"},
      {"-5", 7, "in.txt:3: millisecond -5 is outside 0..999"},
  };
  // Every command that reads count files reads them through one reader.
  const struct {
    const char* name;
    std::function<void(const std::string&)> read;
  } readers[] = {
      {"realrc", [&](const std::string& in) { WriteRealRelativeCounts(in, 0.0, Path("out.txt")); }},
      {"likelihood", [](const std::string& in) { ReadCountRecords(in); }},
  };
  for (const auto& reader : readers) {
    for (const auto& c : cases) {
      Write("in.txt", Spoil(counts, 3, c.word, c.token));
      ExpectRefused(
          std::string(reader.name) + " " + c.token, [&] { reader.read(Path("in.txt")); },
          c.message);
    }
  }
  // Counts of 1 or less are raised to 1.0, as they always were.
  Write("in.txt", Spoil(Spoil(counts, 3, 8, "-5"), 3, 9, "0"));
  EXPECT_EQ(WriteRealRelativeCounts(Path("in.txt"), 0.0, Path("out.txt")).accepted, 4);
}

TEST_F(FileValuesTest, JoinedFileAndMapValuesOutsideWhatTheyCanBeAreRefused) {
  const std::string joined = ReadFixture(testing::Fixture("joined_small.txt"));
  const struct {
    const char* token;
    int word;
    const char* message;
  } cases[] = {
      {"nan", 4, "in.txt:3: simulated count \"nan\" is not a finite number"},
      {"1e999", 5, "in.txt:3: simulated count \"1e999\" is not a finite number"},
      {"-3", 6, "in.txt:3: simulated count -3 is below 0"},
      {"1e300", 1, "in.txt:3: X 1e300 is outside -1000..1000"},
      {"nan", 3, "in.txt:3: Z \"nan\" is not a finite number"},
  };
  for (const auto& c : cases) {
    Write("in.txt", Spoil(joined, 3, c.word, c.token));
    ExpectRefused(
        std::string("joined ") + c.token,
        [&] { WriteSimRelativeCounts(Path("in.txt"), Path("out.txt")); }, c.message);
  }
  // A record whose counts sum to 0 is still written with relative counts of 0.
  Write("in.txt", joined);
  EXPECT_EQ(WriteSimRelativeCounts(Path("in.txt"), Path("map.txt")).zero_sum, 1);

  const std::string map = Read("map.txt");
  const struct {
    const char* token;
    int word;
    const char* message;
  } map_cases[] = {
      {"nan", 4, "in.txt:3: relative count \"nan\" is not a finite number"},
      {"-0.5", 7, "in.txt:3: relative count -0.5 is below 0"},
      {"inf", 2, "in.txt:3: Y \"inf\" is not a finite number"},
  };
  for (const auto& c : map_cases) {
    Write("in.txt", Spoil(map, 3, c.word, c.token));
    ExpectRefused(
        std::string("map ") + c.token, [&] { SimMap::Load(Path("in.txt")); }, c.message);
  }
}

TEST_F(FileValuesTest, MeasuredRelativeCountsThatAreNotNumbersAreRefused) {
  WriteRealRelativeCounts(std::string(RPT_FIXTURES_DIR) + "/acquisition/fast_run_5.txt", 0.0,
                          Path("rrc.txt"));
  const std::string rrc = Read("rrc.txt");
  const struct {
    const char* token;
    int word;
    const char* message;
  } cases[] = {
      {"nan", 11, "in.txt:3: relative count \"nan\" is not a finite number"},
      {"-0.1", 12, "in.txt:3: relative count -0.1 is below 0"},
      {"99", 1, "in.txt:3: hour 99 is outside 0..23"},
  };
  for (const auto& c : cases) {
    Write("in.txt", Spoil(rrc, 3, c.word, c.token));
    ExpectRefused(
        c.token, [&] { ReadMeasuredRecords(Path("in.txt")); }, c.message);
  }
}

TEST_F(FileValuesTest, FoldersDevicesAndHugeTokensAreRefusedByName) {
  const std::string counts =
      ReadFixture(std::string(RPT_FIXTURES_DIR) + "/acquisition/fast_run_5.txt");
  const std::string huge(5 << 20, 'A');
  const struct {
    std::string input;
    const char* message;
  } cases[] = {
      {dir_.string(), ": is a folder, not a file"},
      {"/dev/zero", "/dev/zero: is not a regular file"},
  };
  for (const auto& c : cases) {
    ExpectRefused(
        c.input, [&] { WriteRealRelativeCounts(c.input, 0.0, Path("out.txt")); }, c.message);
  }
  // A 5 MiB line is refused without echoing it.
  Write("in.txt", Spoil(counts, 3, 8, huge));
  ExpectRefused(
      "huge line", [&] { WriteRealRelativeCounts(Path("in.txt"), 0.0, Path("out.txt")); },
      "in.txt:3: a line of");
  // A long word with control characters is echoed shortened and printable.
  Write("in.txt", Spoil(counts, 3, 8, "\x1b[31m" + std::string(200, '9') + "x"));
  try {
    WriteRealRelativeCounts(Path("in.txt"), 0.0, Path("out.txt"));
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("\"\\x1B[31m999"), std::string::npos) << what;
    EXPECT_NE(what.find("... (206 characters)"), std::string::npos) << what;
    EXPECT_LT(what.size(), 200u) << what;
  }
}

}  // namespace
}  // namespace rpt::reconstruction
