#include "analysis/coordinate_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "util/bounded_input.h"
#include "util/error.h"
#include "util/text_table.h"

namespace rpt::analysis {

namespace {

constexpr std::size_t kChunk = 1 << 18;

inline bool IsSpace(char c) { return rpt::IsTableSpace(c); }

// Line ends in [b, e): memchr finds each one many bytes at a time, where a
// plain count looks at every byte.
long CountLines(const char* b, const char* e) {
  long n = 0;
  while (b < e) {
    const void* nl = std::memchr(b, '\n', static_cast<std::size_t>(e - b));
    if (nl == nullptr) break;
    ++n;
    b = static_cast<const char*>(nl) + 1;
  }
  return n;
}

// Skips whitespace; the padding of the writer's columns is spaces, taken
// first without the full test.
inline const char* SkipSpace(const char* p, const char* end) {
  for (;;) {
    while (p < end && *p == ' ') ++p;
    if (p == end || !IsSpace(*p)) return p;
    ++p;
  }
}

// Splits a line into at most `max` tokens; returns how many tokens the line
// holds (which may exceed max).
int Tokenize(std::string_view line, std::string_view* out, int max) {
  int n = 0;
  const char* p = line.data();
  const char* end = p + line.size();
  for (;;) {
    while (p < end && IsSpace(*p)) ++p;
    if (p == end) return n;
    const char* start = p;
    while (p < end && !IsSpace(*p)) ++p;
    if (n < max) out[n] = std::string_view(start, static_cast<std::size_t>(p - start));
    ++n;
  }
}

std::string Quote(std::string_view token) {
  constexpr std::size_t kShown = 40;
  // Control bytes are shown as \xNN, never sent raw to a terminal.
  if (token.size() <= kShown) return "\"" + Printable(token, kShown) + "\"";
  return "\"" + Printable(token.substr(0, kShown), kShown) + "...\"";
}

}  // namespace

bool ParseNumber(std::string_view token, double* value) {
  return rpt::ParseDouble(token, value) && std::isfinite(*value);
}

CoordinateReader::CoordinateReader(std::string path) : path_(std::move(path)) {
  // Streamed line by line (lines bounded by kMaxLine), so any size of regular
  // file is fine; a folder or a device is refused by name.
  CheckInputFile(path_, UINT64_MAX, "coordinate file");
  file_ = std::fopen(path_.c_str(), "rb");
  if (file_ == nullptr) {
    ThrowFileError(path_, std::string("cannot be opened: ") + std::strerror(errno));
  }
  std::error_code ec;
  auto size = std::filesystem::file_size(path_, ec);
  size_ = ec ? 0.0 : static_cast<double>(size);
  // A small file gets a buffer of its size (a short file read many times,
  // as the tests and the fuzz harness do, need not clear 256 KiB each time);
  // the buffer grows when a line does not fit.
  const std::size_t wanted = ec ? kChunk
                                : static_cast<std::size_t>(std::min<std::uintmax_t>(
                                      kChunk, std::max<std::uintmax_t>(size + 1, 4096)));
  buffer_.resize(wanted);
}

CoordinateReader::~CoordinateReader() {
  if (file_ != nullptr) std::fclose(file_);
}

void CoordinateReader::Fail(const std::string& what) const { ThrowLineError(path_, line_, what); }

double CoordinateReader::Fraction() const {
  if (size_ <= 0) return 0.0;
  double f = static_cast<double>(consumed_) / size_;
  return f < 1.0 ? f : 1.0;
}

bool CoordinateReader::NextLine(std::string_view* line) {
  for (;;) {
    const char* start = buffer_.data() + pos_;
    const std::size_t avail = end_ - pos_;
    const void* nl = avail ? std::memchr(start, '\n', avail) : nullptr;
    if (nl != nullptr) {
      const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
      *line = std::string_view(start, len);
      pos_ += len + 1;
      consumed_ += len + 1;
      ++line_;
      return true;
    }
    if (eof_) {
      if (avail == 0) return false;
      *line = std::string_view(start, avail);
      pos_ = end_;
      consumed_ += avail;
      ++line_;
      return true;
    }
    // Keep the unfinished line, then read more behind it.
    std::memmove(buffer_.data(), start, avail);
    pos_ = 0;
    end_ = avail;
    if (end_ == buffer_.size()) {
      if (buffer_.size() >= kMaxLine) {
        ++line_;
        Fail("line is longer than " + std::to_string(kMaxLine) + " characters");
      }
      buffer_.resize(buffer_.size() * 2);
    }
    const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
    if (got == 0) {
      if (std::ferror(file_)) ThrowFileError(path_, "cannot be read");
      eof_ = true;
    }
    end_ += got;
  }
}

void CoordinateReader::SkipHeader() {
  int words = 0;
  std::string_view line;
  while (words < kHeaderWords) {
    if (!NextLine(&line)) {
      ThrowFileError(path_, "ends inside its header (" + std::to_string(words) +
                                " of the 6 header words \"Time Sampling Time X Y Z\")");
    }
    std::string_view tokens[kHeaderWords];
    const int n = Tokenize(line, tokens, kHeaderWords);
    if (words + n > kHeaderWords) {
      Fail("header has more than 6 words (expected \"Time Sampling Time X Y Z\")");
    }
    words += n;
  }
}

namespace {

[[noreturn]] void FailFieldCount(const std::string& path, long line_number, std::string_view line) {
  std::string_view unused[1];
  const int n = Tokenize(line, unused, 0);
  ThrowLineError(path, line_number,
                 "record has " + std::to_string(n) +
                     " fields, expected 13 (hour : minute : second : millisecond seconds : "
                     "milliseconds X Y Z)");
}

}  // namespace

bool CoordinateReader::Next(CoordinateRecord* record) {
  std::string_view line;
  do {
    if (!NextLine(&line)) return false;
  } while (!ParseLine(path_, line, line_, record));
  return true;
}

bool CoordinateReader::NextLines(std::string* text, long* first_line, std::size_t bytes) {
  const std::size_t start = text->size();
  *first_line = line_ + 1;
  while (text->size() - start < std::max<std::size_t>(bytes, 1)) {
    // The complete lines already in the buffer go over in one copy: each is
    // shorter than the buffer, which never grows beyond kMaxLine, so none
    // breaks the line limit. Up to the line that reaches `bytes`.
    const char* const b = buffer_.data() + pos_;
    const char* const e = buffer_.data() + end_;
    const std::size_t avail = end_ - pos_;
    const std::size_t need = std::max<std::size_t>(bytes - (text->size() - start), 1);
    const char* nl = nullptr;
    if (avail > 0) {
      const char* from = b + std::min(need, avail) - 1;
      nl = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(e - from)));
      if (nl == nullptr && from > b) {
        nl = static_cast<const char*>(memrchr(b, '\n', static_cast<std::size_t>(from - b)));
      }
    }
    if (nl != nullptr) {
      const std::size_t len = static_cast<std::size_t>(nl + 1 - b);
      text->append(b, len);
      line_ += CountLines(b, nl + 1);
      pos_ += len;
      consumed_ += len;
      continue;
    }
    // No complete line in the buffer: one line the long way (reads more,
    // grows the buffer up to the limit, takes an unterminated last line).
    std::string_view line;
    if (!NextLine(&line)) break;
    text->append(line.data(), line.size());
    text->push_back('\n');
  }
  return text->size() > start;
}

namespace {

// The line exactly as the coordinate writer prints it when every value fits
// its column ("%2d : %2d : %2d : %3d %8d : %3d %+18.5f %+9.5f %+9.5f "): the
// fields at fixed columns, each a plain decimal read by the same exact
// parser. Anything else (other spacing, wider values, other words) takes
// the general way, which decides and words the errors.
constexpr std::size_t kWriterLine = CoordinateReader::kWriterLineLength;
struct Column {
  std::size_t begin, end;
};
constexpr Column kColumns[9] = {{0, 2},   {5, 7},   {10, 12}, {15, 18}, {19, 27},
                                {30, 33}, {34, 52}, {53, 62}, {63, 72}};
constexpr std::size_t kColons[4] = {3, 8, 13, 28};

inline bool IsDigit(char c) { return static_cast<unsigned>(c - '0') < 10; }

// Spaces then an optional sign in [b, p): the front of a right-aligned
// column. Negative for "-".
inline bool ColumnFront(const char* b, const char* p, bool* negative) {
  *negative = false;
  if (p > b && (p[-1] == '-' || p[-1] == '+')) *negative = *--p == '-';
  while (p > b) {
    if (*--p != ' ') return false;
  }
  return true;
}

// A column of "%<w>d" (w at most 8): digits right-aligned behind spaces and
// an optional sign. The whole number is exact as a double, as strtod makes
// it ("-0" is negative zero).
inline bool IntColumn(const char* b, const char* e, double* v) {
  const char* p = e;
  std::uint32_t m = 0, scale = 1;
  while (p > b && IsDigit(p[-1])) {
    --p;
    m += static_cast<std::uint32_t>(*p - '0') * scale;
    scale *= 10;
  }
  bool negative;
  if (p == e || !ColumnFront(b, p, &negative)) return false;
  const double d = static_cast<double>(m);
  *v = negative ? -d : d;
  return true;
}

// A column of "%+<w>.5f": digits, the point and five decimals right-aligned
// behind spaces and a sign. Up to 15 digits the digits and 10^5 are exact
// doubles, so their quotient is the correctly rounded value, strtod's; more
// digits take the general way.
inline bool FixedColumn(const char* b, const char* e, double* v) {
  if (e - b < 7 || e[-6] != '.') return false;
  const unsigned d1 = static_cast<unsigned>(e[-5] - '0'), d2 = static_cast<unsigned>(e[-4] - '0'),
                 d3 = static_cast<unsigned>(e[-3] - '0'), d4 = static_cast<unsigned>(e[-2] - '0'),
                 d5 = static_cast<unsigned>(e[-1] - '0');
  if ((d1 > 9) | (d2 > 9) | (d3 > 9) | (d4 > 9) | (d5 > 9)) return false;
  const char* const point = e - 6;
  const char* p = point;
  std::uint64_t whole = 0, scale = 1;
  while (p > b && IsDigit(p[-1])) {
    --p;
    whole += static_cast<std::uint64_t>(*p - '0') * scale;
    scale *= 10;
  }
  bool negative;
  if (p == point || point - p > 10 || !ColumnFront(b, p, &negative)) return false;
  const std::uint64_t m = whole * 100000 + (d1 * 10000 + d2 * 1000 + d3 * 100 + d4 * 10 + d5);
  // Through a signed integer, which converts in one instruction.
  const double d = static_cast<double>(static_cast<std::int64_t>(m)) / 1e5;
  *v = negative ? -d : d;
  return true;
}

bool WriterColumns(std::string_view line, double* v) {
  if (line.size() != kWriterLine || line[kWriterLine - 1] != ' ') return false;
  const char* const b = line.data();
  for (int k = 0; k < 4; ++k) {
    const std::size_t c = kColons[k];
    if (b[c - 1] != ' ' || b[c] != ':' || b[c + 1] != ' ') return false;
  }
  // The single spaces before the columns that follow no colon.
  if (b[18] != ' ' || b[33] != ' ' || b[52] != ' ' || b[62] != ' ') return false;
  for (int f = 0; f < 6; ++f) {
    if (!IntColumn(b + kColumns[f].begin, b + kColumns[f].end, &v[f])) return false;
  }
  for (int f = 6; f < 9; ++f) {
    if (!FixedColumn(b + kColumns[f].begin, b + kColumns[f].end, &v[f])) return false;
  }
  return true;
}

}  // namespace

bool CoordinateReader::ParseLine(const std::string& path, std::string_view line, long line_number,
                                 CoordinateRecord* record) {
  static constexpr bool kNumeric[kRecordTokens] = {true, false, true, false, true, false, true,
                                                   true, false, true, true,  true, true};
  static constexpr const char* kName[kRecordTokens] = {"hour",
                                                       "",
                                                       "minute",
                                                       "",
                                                       "second",
                                                       "",
                                                       "millisecond",
                                                       "interval seconds",
                                                       "",
                                                       "interval milliseconds",
                                                       "X",
                                                       "Y",
                                                       "Z"};
  double v[9];
  if (WriterColumns(line, v)) return Fill(v, line_number, record);
  const char* p = line.data();
  const char* const end = p + line.size();
  p = SkipSpace(p, end);
  if (p == end) return false;

  int nv = 0;
  for (int f = 0; f < kRecordTokens; ++f) {
    p = SkipSpace(p, end);
    if (p == end) FailFieldCount(path, line_number, line);
    const char* start = p;
    if (kNumeric[f]) {
      if (const char* stop = rpt::ScanPlainDecimal(p, end, &v[nv])) {
        p = stop;
        ++nv;
        continue;
      }
    }
    while (p < end && !IsSpace(*p)) ++p;
    if (!kNumeric[f]) continue;
    const std::string_view token(start, static_cast<std::size_t>(p - start));
    if (!ParseNumber(token, &v[nv++])) {
      ThrowLineError(path, line_number,
                     std::string("field ") + std::to_string(f + 1) + " (" + kName[f] + ") " +
                         Quote(token) + " is not a finite number");
    }
  }
  p = SkipSpace(p, end);
  if (p != end) FailFieldCount(path, line_number, line);
  return Fill(v, line_number, record);
}

namespace {

constexpr std::uint64_t kHigh = 0x8080808080808080;
constexpr std::uint64_t kZeros = 0x3030303030303030;  // "00000000"

inline std::uint64_t Load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// 0x80 in every byte of the digit values t (characters ^ '0') that is not a
// digit (a byte below 10 is one); no borrow crosses a byte.
inline std::uint64_t NotDigits(std::uint64_t t) {
  return (((t | kHigh) - 0x0A0A0A0A0A0A0A0A) | t) & kHigh;
}

// 0x80 in every byte of x that is not zero.
inline std::uint64_t NonZero(std::uint64_t x) { return (((x & ~kHigh) + ~kHigh) | x) & kHigh; }

// The eight digit values of t (the first character in the lowest byte) as a
// number.
inline std::uint64_t EightDigits(std::uint64_t t) {
  t = (t * 10 + (t >> 8)) & 0x00FF00FF00FF00FF;
  t = (t * 100 + (t >> 16)) & 0x0000FFFF0000FFFF;
  return (t * 10000 + (t >> 32)) & 0xFFFFFFFF;
}

// The `n` (1..8) digits ending at `end` as a number.
inline std::uint64_t DigitsBefore(const char* end, int n) {
  const std::uint64_t t = Load8(end - 8) ^ kZeros;
  return EightDigits(n == 8 ? t : t & (~std::uint64_t{0} << (8 * (8 - n))));
}

}  // namespace

WriterLineParser::WriterLineParser() {
  std::memset(last_, 0, sizeof last_);
  std::memset(digits_, 0, sizeof digits_);
}

bool WriterLineParser::Remember(const char* line) {
  char* const b = last_ + 8;
  std::memcpy(b, line, kWriterLine);
  for (int w = 0; w < kWords; ++w) digits_[w] = NotDigits(Load8(b + 8 * w) ^ kZeros) ^ kHigh;
  for (int f = 0; f < 9; ++f) {
    Run& run = runs_[f];
    run.end = static_cast<int>(f < 6 ? kColumns[f].end : kColumns[f].end - 6);
    int s = run.end;
    while (s > static_cast<int>(kColumns[f].begin) && IsDigit(b[s - 1])) --s;
    run.length = run.end - s;
    run.negative = s > 0 && b[s - 1] == '-';
    if (run.length > 8) return valid_ = false;  // read column by column
  }
  return valid_ = true;
}

bool WriterLineParser::Parse(std::string_view line, CoordinateRecord* record) {
  if (line.size() != kWriterLine) return false;
  char* const b = last_ + 8;
  bool same = valid_;
  if (same) {
    char now[8 * kWords] = {};
    std::memcpy(now, line.data(), kWriterLine);
    std::uint64_t changed_off_digits = 0;
    for (int w = 0; w < kWords; ++w) {
      const std::uint64_t word = Load8(now + 8 * w);
      const std::uint64_t changed = NonZero(word ^ Load8(b + 8 * w));
      changed_off_digits |= changed & (~digits_[w] | NotDigits(word ^ kZeros));
    }
    same = changed_off_digits == 0;
    if (same) std::memcpy(b, now, kWriterLine);
  }
  if (!same) {
    // Checked column by column; the line compared with from now on.
    if (!CoordinateReader::ParseWriterLine(line, record)) return false;
    Remember(line.data());
    return true;
  }
  double v[9];
  for (int f = 0; f < 6; ++f) {
    const Run& run = runs_[f];
    const double d =
        static_cast<double>(static_cast<std::int64_t>(DigitsBefore(b + run.end, run.length)));
    v[f] = run.negative ? -d : d;
  }
  for (int f = 6; f < 9; ++f) {
    const Run& run = runs_[f];
    // The five decimals end six characters after the point.
    constexpr std::uint64_t kDecimalBytes = 0xFFFFFFFFFF000000;
    const std::uint64_t decimals =
        EightDigits((Load8(b + run.end + 6 - 8) ^ kZeros) & kDecimalBytes);
    const std::uint64_t whole = DigitsBefore(b + run.end, run.length);
    // As FixedColumn: the digits and 10^5 are exact, their quotient strtod's.
    const double d =
        static_cast<double>(static_cast<std::int64_t>(whole * 100000 + decimals)) / 1e5;
    v[f] = run.negative ? -d : d;
  }
  record->hour = v[0];
  record->minute = v[1];
  record->second = v[2];
  record->millisecond = v[3];
  record->interval_s = v[4];
  record->interval_ms = v[5];
  record->x = v[6];
  record->y = v[7];
  record->z = v[8];
  return true;
}

bool CoordinateReader::ParseWriterLine(std::string_view line, CoordinateRecord* record) {
  double v[9];
  return WriterColumns(line, v) && Fill(v, record->line, record);
}

bool CoordinateReader::Fill(const double* v, long line_number, CoordinateRecord* record) {
  record->hour = v[0];
  record->minute = v[1];
  record->second = v[2];
  record->millisecond = v[3];
  record->interval_s = v[4];
  record->interval_ms = v[5];
  record->x = v[6];
  record->y = v[7];
  record->z = v[8];
  record->line = line_number;
  return true;
}

}  // namespace rpt::analysis
