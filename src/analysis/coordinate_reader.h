#pragma once
// Reader of the coordinate files that position reconstruction writes: a header
// of six words ("Time", "Sampling Time", "X", "Y", "Z"), then one record per
// line of thirteen whitespace-separated tokens:
//
//   hour : minute : second : millisecond  interval-s : interval-ms  X Y Z
//
// Separators may be any word; they are skipped whatever their length (nothing
// is copied, so no word can overrun a buffer). Every numeric token must be a
// whole finite number (a leading '+' is accepted, as the writer's "%+f"
// columns carry one). Blank lines are skipped. A record line with a token
// missing or extra, or a token that is not a number, stops the read with an
// rpt::Error naming the file and line; nothing is guessed.
//
// The file is streamed through a fixed buffer, so a long trajectory costs no
// more memory than a short one. Lines longer than kMaxLine are refused.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace rpt::analysis {

struct CoordinateRecord {
  double hour = 0, minute = 0, second = 0, millisecond = 0;  // clock stamp, unused
  double interval_s = 0;                                     // "Sampling Time", seconds part
  double interval_ms = 0;                                    // "Sampling Time", milliseconds part
  double x = 0, y = 0, z = 0;                                // position, metres
  long line = 0;  // line of the file the record was read from
};

class CoordinateReader {
 public:
  static constexpr std::size_t kMaxLine = 1 << 20;
  static constexpr int kHeaderWords = 6;
  static constexpr int kRecordTokens = 13;

  // Opens the file; throws rpt::Error naming it when it cannot be opened.
  explicit CoordinateReader(std::string path);
  ~CoordinateReader();
  CoordinateReader(const CoordinateReader&) = delete;
  CoordinateReader& operator=(const CoordinateReader&) = delete;

  // Skips the six header words; throws if the file ends first or if the line
  // that completes the header carries anything more.
  void SkipHeader();
  // The next record; false at the end of the file. Throws on a bad record.
  bool Next(CoordinateRecord* record);
  // Whole lines for parsing elsewhere (another thread): appends the next
  // lines, each with its '\n' when it has one, to *text until it holds at
  // least `bytes` characters or the file ends. *first_line is the line number
  // of the first one. False when no line is left. The line checks are Next's.
  bool NextLines(std::string* text, long* first_line, std::size_t bytes);
  // One line as Next reads it, `line_number` naming it in messages: false for
  // a blank line, *record filled otherwise; throws on a bad record.
  static bool ParseLine(const std::string& path, std::string_view line, long line_number,
                        CoordinateRecord* record);
  // The length of a line exactly as the coordinate writer prints it, without
  // its '\n'.
  static constexpr std::size_t kWriterLineLength = 73;
  // Such a line read by its fixed columns: true with *record filled (all but
  // its line) when `line` is one whose every value fits its column; false for
  // anything else, which ParseLine then decides. Never throws.
  static bool ParseWriterLine(std::string_view line, CoordinateRecord* record);

  // Fraction of the file consumed so far, for progress reports.
  double Fraction() const;
  const std::string& path() const { return path_; }

 private:
  bool NextLine(std::string_view* line);
  [[noreturn]] void Fail(const std::string& what) const;
  static bool Fill(const double* v, long line_number, CoordinateRecord* record);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  long line_ = 0;
  std::size_t consumed_ = 0;  // bytes handed out as lines
  double size_ = 0;           // file size, for Fraction()
};

// Lines as the writer prints them, read one after another. Consecutive lines
// of a trajectory mostly differ only in digits: a line whose every character
// that differs from the line read before is a digit where that line had one
// has that line's columns, already checked, so only its digits are turned
// into values. Any other line is checked column by column and becomes the
// line compared with. The answer is always ParseWriterLine's.
class WriterLineParser {
 public:
  WriterLineParser();
  bool Parse(std::string_view line, CoordinateRecord* record);

 private:
  bool Remember(const char* line);
  static constexpr int kWords = 10;  // the line and zero bytes, 8 a word
  // 8 bytes before the line, so that a word ending at any column is inside.
  alignas(8) char last_[8 + 8 * kWords];
  std::uint64_t digits_[kWords];  // 0x80 in each byte of last_ that is a digit
  struct Run {
    int end = 0, length = 0;  // the column's digits before its point (or end)
    bool negative = false;
  } runs_[9];
  bool valid_ = false;
};

// Parses one numeric token as the reader does: the whole token must be a
// finite decimal number, optionally signed. Exposed for tests.
bool ParseNumber(std::string_view token, double* value);

}  // namespace rpt::analysis
