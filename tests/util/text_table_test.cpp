// The one table reader: its numbers are strtod's/strtof's to the last bit,
// whatever the locale; every error names the file and the line.

#include "util/text_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "util/error.h"

namespace rpt {
namespace {

// Prints random numbers in seven formats and demands the same bits as strtod and strtof. The fixed
// seed makes a failure repeatable.
TEST(ParseNumbers, AgreeWithTheCLibraryToTheLastBit) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  const char* formats[] = {"%+1.8f", "%+12.5f", "%.17g", "%.3e", "%+.0f", "%.9g", "%g"};
  for (int n = 0; n < 50000; ++n) {
    // The exponent runs from -20 to 19, so the longest fixed form has a sign, 19 digits, a point
    // and 8 decimals: 29 characters, well inside the buffer.
    char text[64];
    std::snprintf(text, sizeof text, formats[n % 7],
                  uni(rng) * std::pow(10.0, static_cast<int>(rng() % 40) - 20));
    std::string token(text);
    // "%+12.5f" pads short numbers with spaces on the left, and the parser refuses a leading
    // space, so the padding is removed first.
    token.erase(0, token.find_first_not_of(' '));
    double d = 0;
    float f = 0;
    ASSERT_TRUE(ParseDouble(token, &d)) << token;
    ASSERT_TRUE(ParseFloat(token, &f)) << token;
    ASSERT_EQ(d, std::strtod(token.c_str(), nullptr)) << token;
    // Negative zero equals zero under ==, so the sign needs its own check: -0.3 printed with
    // "%+.0f" gives "-0".
    ASSERT_EQ(std::signbit(d), std::signbit(std::strtod(token.c_str(), nullptr))) << token;
    // Compared with strtof on the text, not with the double narrowed to float: rounding twice can
    // differ in the last bit.
    ASSERT_EQ(f, std::strtof(token.c_str(), nullptr)) << token;
  }
  // Out of range: the C library's value, not a refusal.
  for (const char* token : {"1e999", "-1e999", "1e-999", "+1e400"}) {
    double d = 0;
    ASSERT_TRUE(ParseDouble(token, &d)) << token;
    EXPECT_EQ(d, std::strtod(token, nullptr)) << token;
  }
  float f = 0;
  // 1e50 fits a double but not a float, so this is out of range for ParseFloat alone.
  ASSERT_TRUE(ParseFloat("1e50", &f));
  EXPECT_EQ(f, std::strtof("1e50", nullptr));
}

TEST(ParseNumbers, RefuseWhatIsNotExactlyOneNumber) {
  for (const char* token :
       {"", "+", "-", ".", "1.2.3", "++1", "+-1", "1e", "0x10", "12a", "a12", "1,5", " 1", "1 "}) {
    double d = 0;
    float f = 0;
    EXPECT_FALSE(ParseDouble(token, &d)) << '"' << token << '"';
    EXPECT_FALSE(ParseFloat(token, &f)) << '"' << token << '"';
  }
  int i = 0;
  // A whole value is not enough for ParseInt: "1.0" and "1e3" are refused for their spelling. The
  // two long ones lie one step outside the 32-bit range on either side.
  for (const char* token : {"", "1.0", "1e3", "2147483648", "-2147483649", "+-1", "0x1"}) {
    EXPECT_FALSE(ParseInt(token, &i)) << '"' << token << '"';
  }
  ASSERT_TRUE(ParseInt("+42", &i));
  EXPECT_EQ(i, 42);
  ASSERT_TRUE(ParseInt("-2147483648", &i));
  // Written as a subtraction because 2147483648 does not fit an int, so negating it would give a
  // wider type.
  EXPECT_EQ(i, -2147483647 - 1);
}

// Runs f and returns the message of the Error it throws. Success gives a fixed text, so a missing
// error shows up as a plain mismatch; other exception types pass through to the test framework.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(TextTable, WordStreamReportsTheLineOfTheWord) {
  // A record may span lines, as the original readers took it.
  TextTable r = TextTable::FromText("t.txt", "A B\n\n 1 +2.5\n3\n  x\n");
  r.SkipWords(2);
  EXPECT_EQ(r.ReadInt("record"), 1);
  EXPECT_EQ(r.ReadDouble("record"), 2.5);
  EXPECT_EQ(r.ReadFloat("record"), 3.0f);
  EXPECT_EQ(ErrorOf([&] { r.ReadDouble("record"); }), "t.txt:5: \"x\" is not a number in record");
  TextTable t = TextTable::FromText("t.txt", "A B\n1\n\n");
  t.SkipWords(2);
  t.ReadInt("record 1");
  // Only blank space is left after the 1, and that counts as the end.
  EXPECT_TRUE(t.AtEnd());
  EXPECT_EQ(ErrorOf([&] { t.ReadInt("record 2"); }), "t.txt:4: file ends before record 2");
  TextTable h = TextTable::FromText("h.txt", "A\n");
  EXPECT_EQ(ErrorOf([&] { h.SkipWords(2); }), "h.txt:2: file ends before the end of the header");
  TextTable w = TextTable::FromText("w.txt", "2.5");
  EXPECT_EQ(ErrorOf([&] { w.ReadInt("n"); }), "w.txt:1: \"2.5\" is not a whole number in n");
}

TEST(TextTable, LineRecordsSkipBlankLinesAndCheckTheirWidth) {
  TextTable t = TextTable::FromText("r.txt", "X Y\n\n1 +2\n \t\n3 4 5\n6 a\n");
  t.SkipHeaderLine(2, "two titles");
  std::vector<std::string_view> w;
  // The second argument is the number of fields the record must have; 0, used further down,
  // accepts any number.
  ASSERT_TRUE(t.NextRecord(&w, 2));
  EXPECT_EQ(t.Int(w[0], "x"), 1);
  EXPECT_EQ(t.Double(w[1], "y"), 2.0);
  EXPECT_EQ(ErrorOf([&] { t.NextRecord(&w, 2); }), "r.txt:5: expected 2 fields, found 3");
  ASSERT_TRUE(t.NextRecord(&w, 0));
  EXPECT_EQ(ErrorOf([&] { t.Double(w[1], "y"); }), "r.txt:6: y \"a\" is not a number");
  EXPECT_EQ(ErrorOf([&] { t.Int(w[0] == "6" ? std::string_view("6.5") : w[0], "x"); }),
            "r.txt:6: x \"6.5\" is not a whole number");
  EXPECT_FALSE(t.NextRecord(&w, 2));

  TextTable empty = TextTable::FromText("e.txt", "\n  \n");
  // With no header found there is no line to name, so the message has only the file name.
  EXPECT_EQ(ErrorOf([&] { empty.SkipHeaderLine(2, "two titles"); }),
            "e.txt: is empty; expected two titles");
  TextTable wide = TextTable::FromText("h.txt", "\nX Y Z\n");
  EXPECT_EQ(ErrorOf([&] { wide.SkipHeaderLine(2, "two titles"); }),
            "h.txt:2: the header has 3 words, expected 2 (two titles)");
}

// Words of a record read as whole numbers the short way and the general way
// alike: the same values as strtod and from_chars, negative zero, leading
// zeros, the widest short word and the first that is not short.
TEST(TextTable, RecordWordsAgreeWithTheCLibrary) {
  const char* const words[] = {
      "0",          "-0",  "+0", "007",  "974", "999999999", "1000000000",
      "2147483647", "-12", "+5", "12.5", "1e3", "0.00001",   "00000000000000000001"};
  std::string line;
  // Each word is followed by a tab and a space, so a run of mixed whitespace has to count as one
  // separator.
  for (const char* w : words) line += std::string(w) + "\t ";
  TextTable t = TextTable::FromText("w.txt", line + "\n");
  std::vector<std::string_view> got;
  ASSERT_TRUE(t.NextRecord(&got, static_cast<int>(std::size(words))));
  for (std::size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k], words[k]);
    const double want = std::strtod(words[k], nullptr);
    const double v = t.Double(got[k], "value");
    EXPECT_EQ(v, want) << words[k];
    EXPECT_EQ(std::signbit(v), std::signbit(want)) << words[k];
    // Picks the words that Int must accept: whole, within int, and spelled without a point or
    // exponent. "1e3" is 1000 but is left out, since Int refuses that spelling.
    if (want == std::floor(want) && std::fabs(want) <= 2147483647.0 &&
        std::string_view(words[k]).find_first_of(".e") == std::string_view::npos) {
      EXPECT_EQ(t.Int(got[k], "value"), static_cast<int>(want)) << words[k];
    }
  }
  // Index 10 is "12.5" and index 4 below is "974"; changing the word list means changing these
  // too.
  EXPECT_EQ(ErrorOf([&] { t.Int(got[10], "value"); }),
            "w.txt:1: value \"12.5\" is not a whole number");
  EXPECT_EQ(ErrorOf([&] { t.Int(got[4], "value", 0, 900); }),
            "w.txt:1: value 974 is outside 0..900");
}

// Lines of random words and whitespace of every kind (and bytes that are
// not whitespace: other control bytes, bytes above 127) split as the C
// library's isspace splits them.
TEST(TextTable, RecordsSplitAtEveryKindOfWhitespace) {
  // Newline is left out because it would end the record. Seven of the 19 characters are
  // whitespace, the space three times, so most lines break into many short words.
  static constexpr char kChars[] = " \t\r\v\f  ab1.-\x01\x08\x0e\x1f\x7f\x80\xff";
  const std::string alphabet(kChars, sizeof kChars - 1);
  std::mt19937 rng(8);
  for (int k = 0; k < 3000; ++k) {
    std::string line(rng() % 150, ' ');
    for (char& c : line) c = alphabet[rng() % alphabet.size()];
    std::vector<std::string> want;
    std::string word;
    // The added space closes the last word, which would otherwise never be pushed.
    for (char c : line + " ") {
      // The cast is needed because isspace is undefined for negative values, which bytes above 127
      // become where char is signed.
      if (std::isspace(static_cast<unsigned char>(c)) != 0) {
        if (!word.empty()) want.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (want.empty()) continue;  // a blank line is skipped
    TextTable t = TextTable::FromText("s.txt", line + "\n");
    std::vector<std::string_view> got;
    ASSERT_TRUE(t.NextRecord(&got, 0));
    ASSERT_EQ(got.size(), want.size()) << k;
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << k;
  }
}

// Pieces cut at line ends read every record once, in order, and name the
// lines of the whole file in their messages (blank lines and the header
// counted); the table cut is left where it was.
TEST(TextTable, PiecesReadTheRestAndNameTheLinesOfTheFile) {
  std::string text = "A B\n\n";
  for (int k = 1; k <= 40; ++k) text += std::to_string(k) + " " + std::to_string(2 * k) + "\n\n";
  text += "41 x\n";
  TextTable t = TextTable::FromText("p.txt", text);
  t.SkipHeaderLine(2, "two titles");
  // The sizes go from less than any line to more than the whole text of 277 bytes. Only the last
  // may give a single piece, hence the looser bound on the count.
  for (const std::size_t bytes : {1, 7, 30, 1000}) {
    std::vector<TextTable> pieces = t.SplitLines(bytes);
    EXPECT_GT(pieces.size(), bytes < 1000 ? 1u : 0u);
    // Carried across the pieces, so a record lost, repeated or out of order at a cut fails the
    // next comparison.
    int next = 1;
    std::vector<std::string_view> w;
    for (TextTable& piece : pieces) {
      while (piece.NextRecord(&w, 2)) {
        if (next == 41) {
          EXPECT_EQ(ErrorOf([&] { piece.Double(w[1], "b"); }), "p.txt:83: b \"x\" is not a number");
          ++next;
          continue;
        }
        EXPECT_EQ(piece.Int(w[0], "a"), next);
        EXPECT_EQ(piece.Int(w[1], "b"), 2 * next);
        ++next;
      }
    }
    // Starts at 1 and rises once for each of the 41 records, so it ends at 42.
    EXPECT_EQ(next, 42) << bytes;
  }
  // The pieces may be read at the same time, but the results must come back joined in file order.
  // The "x" row adds nothing, which leaves 40 values.
  const std::vector<int> all = ReadLinesInParallel<int>(
      t,
      [](TextTable& piece, std::vector<int>* out) {
        std::vector<std::string_view> w;
        while (piece.NextRecord(&w, 2)) {
          if (w[1] != "x") out->push_back(piece.Int(w[0], "a"));
        }
      },
      16);
  ASSERT_EQ(all.size(), 40u);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(all[k], k + 1);
  EXPECT_EQ(ErrorOf([&] {
              ReadLinesInParallel<int>(
                  t,
                  [](TextTable& piece, std::vector<int>* out) {
                    std::vector<std::string_view> w;
                    while (piece.NextRecord(&w, 2)) {
                      out->push_back(piece.Int(w[1], "b"));
                      if (piece.line() > 20) piece.Fail("late");
                    }
                  },
                  16);
            }),
            "p.txt:21: late");
  std::vector<std::string_view> w;
  // After all the splitting and the failed read, the table itself still stands just behind its
  // header and gives the first record.
  ASSERT_TRUE(t.NextRecord(&w, 2));
  EXPECT_EQ(w[0], "1");
}

TEST(TextTable, MissingFileIsNamed) {
  // This constructor opens a file by path; in FromText the name serves only for the messages.
  EXPECT_EQ(ErrorOf([] { TextTable t("/nonexistent/dir/f.txt"); }),
            "/nonexistent/dir/f.txt: cannot be opened: No such file or directory");
}

}  // namespace
}  // namespace rpt
