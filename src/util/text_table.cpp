/*
 * Loads a table's whole text into one shared buffer and hands out views and numbers from it, word
 * by word or line by line. Both ways of reading move pos_ and line_ forward and leave record_line_
 * at what was last handed out. Fail reports that line, so a word has to be converted before the
 * next read if its error is to name the right place. SplitLines cuts the rest into pieces over the
 * same buffer, and FileLine turns a piece's own line count into the file's. Number parsing tries
 * short digit loops first and falls back on from_chars for everything else.
 */
#include "util/text_table.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "util/bounded_input.h"
#include "util/error.h"
#include "util/physical_limits.h"

namespace rpt {

namespace {

// Powers of ten up to 1e22 are exact as doubles, which the single division in ScanPlainDecimal
// depends on. It indexes no further than 15.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// from_chars takes no leading '+'; one is dropped unless another sign follows.
std::string_view DropPlus(std::string_view token) {
  // A lone "+" and the plus of "+-5" both stay, so from_chars refuses them; without the sign test
  // "+-5" would read as -5.
  if (token.size() > 1 && token[0] == '+' && token[1] != '-' && token[1] != '+') {
    token.remove_prefix(1);
  }
  return token;
}

// Made on first use and kept for the life of the process. The static's initialization is
// thread-safe, which matters when pieces are parsed on several threads.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return c;
}

// Out-of-range values take the long way: strtod's own answer (+-HUGE_VAL or
// the underflowed value), in the C locale whatever the process's is.
template <typename T>
T OutOfRange(std::string_view token) {
  // A view into the table has no terminator after the token, so strtod_l needs this copy to stop
  // at the token's end.
  const std::string text(token);
  if constexpr (sizeof(T) == sizeof(float)) {
    return strtof_l(text.c_str(), nullptr, CLocale());
  } else {
    return strtod_l(text.c_str(), nullptr, CLocale());
  }
}

template <typename T>
bool ParseReal(std::string_view token, T* value) {
  const std::string_view digits = DropPlus(token);
  T v{};
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // On an out-of-range number from_chars still reports where the number ended, so this test comes
  // before the range case and "1e999x" is refused, not turned into infinity.
  if (end != digits.data() + digits.size() || digits.empty()) return false;
  if (ec == std::errc::result_out_of_range) {
    v = OutOfRange<T>(digits);
  } else if (ec != std::errc()) {
    return false;
  }
  *value = v;
  return true;
}

}  // namespace

// Gathers all digits into one integer and divides once by the power of ten for the digits after
// the point. "-012.50" skips the zero, gives mantissa 1250 with two integer and two fraction
// digits, and 1250 / 100 = 12.5 is then negated.
const char* ScanPlainDecimal(const char* p, const char* end, double* value) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const first = p;
  while (p < end && *p == '0') ++p;  // leading zeros are free
  const char* const significant = p;
  std::uint64_t mantissa = 0;
  while (p < end && static_cast<unsigned>(*p - '0') < 10) mantissa = mantissa * 10 + (*p++ - '0');
  const long int_digits = p - significant;
  long fraction = 0;
  if (p < end && *p == '.') {
    const char* const point = ++p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10) {
      mantissa = mantissa * 10 + (*p++ - '0');
    }
    fraction = p - point;
  }
  // Refuses "", "+" and "."; "5." and ".5" pass, each having a digit.
  if (p == first || (p == first + 1 && *first == '.')) return nullptr;  // no digit at all
  if (p < end && !IsTableSpace(*p)) return nullptr;
  // Fifteen digits stay below 2^53, so the mantissa converts exactly. Zeros after the point count
  // too: "0.05" uses two of the fifteen, and this also bounds the index into kPow10.
  if (int_digits + fraction > 15) return nullptr;
  double v = static_cast<double>(mantissa);
  if (fraction != 0) v /= kPow10[fraction];
  *value = negative ? -v : v;
  return p;
}

bool ParseDouble(std::string_view token, double* value) {
  const char* end = token.data() + token.size();
  // The empty test is needed: a default string_view has a null end, which would equal the nullptr
  // that stands for no match.
  if (ScanPlainDecimal(token.data(), end, value) == end && !token.empty()) return true;
  return ParseReal(token, value);
}

// Goes straight to from_chars for float, since narrowing the fast path's double would round a
// second time.
bool ParseFloat(std::string_view token, float* value) { return ParseReal(token, value); }

bool ParseInt(std::string_view token, int* value) {
  const std::string_view digits = DropPlus(token);
  int v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // "3.0" and "1e3" stop short of the end and are refused, as is a number too big for int; *value
  // is then left untouched.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return false;
  *value = v;
  return true;
}

TextTable::TextTable(std::string path) : path_(std::move(path)) {
  CheckInputFile(path_, kMaxTableFileBytes, "text table");
  auto buffer = std::make_shared<std::string>();
  std::string& text = *buffer;
  std::FILE* f = std::fopen(path_.c_str(), "rb");
  if (f == nullptr) ThrowFileError(path_, std::string("cannot be opened: ") + std::strerror(errno));
  // Read straight into the text, in large steps, so a table is copied once.
  constexpr std::size_t kStep = 1 << 20;
  std::error_code size_error;
  const std::uintmax_t size = std::filesystem::file_size(path_, size_error);
  // The size is only a hint for the allocation. The extra step is there because the loop grows the
  // text by a full kStep before each read, even the last one that finds nothing, and would
  // otherwise reallocate and copy.
  if (!size_error && size <= kMaxTableFileBytes) text.reserve(size + kStep);
  std::size_t n;
  bool too_large = false;
  for (;;) {
    const std::size_t at = text.size();
    text.resize(at + kStep);
    n = std::fread(text.data() + at, 1, kStep, f);
    text.resize(at + n);
    // A file that grows while it is read is held to the same limit.
    if (text.size() > kMaxTableFileBytes) {
      // Leaves the loop instead of throwing here, so that the file is closed first.
      too_large = true;
      break;
    }
    if (n < kStep) break;
  }
  // A short read means either the end or a failure; ferror tells them apart and has to be asked
  // before fclose.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (too_large) {
    ThrowFileError(
        path_, "is larger than any text table (" + std::to_string(kMaxTableFileBytes) + " bytes)");
  }
  if (bad) ThrowFileError(path_, "cannot be read");
  // Only the pointer moves, not the string, so text_ stays valid when a table is copied or moved,
  // even for a text short enough to be stored inside the string object.
  buffer_ = std::move(buffer);
  text_ = *buffer_;
}

TextTable TextTable::FromText(std::string name, std::string text) {
  TextTable t;
  t.path_ = std::move(name);
  t.buffer_ = std::make_shared<const std::string>(std::move(text));
  t.text_ = *t.buffer_;
  return t;
}

std::vector<TextTable> TextTable::SplitLines(std::size_t piece_bytes) const {
  std::vector<TextTable> pieces;
  // With zero, a start just after a newline would find that same newline again, cut an empty piece
  // and never advance.
  piece_bytes = std::max<std::size_t>(piece_bytes, 1);
  // Line numbers of the pieces are found only when one reports an error, so
  // cutting costs no pass over the text.
  const char* const origin = text_.data() + pos_;
  // Already a line of the file, so a piece can itself be split and still report correct lines.
  const long origin_line = FileLine(line_);
  std::size_t at = pos_;
  while (at < text_.size()) {
    std::size_t end = std::min(text_.size(), at + piece_bytes);
    if (end < text_.size()) {
      // The search starts at the last byte of the piece, so a cut that already falls after a
      // newline is kept. For "ab\ncd\nef" and 4 bytes it finds the newline at 5, giving "ab\ncd\n"
      // and then "ef".
      const std::size_t nl = text_.find('\n', end - 1);
      end = nl == std::string_view::npos ? text_.size() : nl + 1;
    }
    TextTable piece;
    piece.path_ = path_;
    piece.buffer_ = buffer_;
    piece.text_ = text_.substr(at, end - at);
    piece.line_ = 0;
    piece.record_line_ = 0;
    piece.origin_ = origin;
    piece.origin_line_ = origin_line;
    pieces.push_back(std::move(piece));
    at = end;
  }
  return pieces;
}

long TextTable::FileLine(long local) const {
  if (origin_ == nullptr) return local;
  return origin_line_ + local + static_cast<long>(std::count(origin_, text_.data(), '\n'));
}

void TextTable::Fail(const std::string& what) const {
  ThrowLineError(path_, FileLine(record_line_), what);
}

// --- word stream ---

bool TextTable::AtEnd() {
  // Consumes the whitespace it passes, counting newlines, so NextWord can start right at a word; a
  // repeated call changes nothing.
  while (pos_ < text_.size() && IsTableSpace(text_[pos_])) {
    if (text_[pos_] == '\n') ++line_;
    ++pos_;
  }
  return pos_ >= text_.size();
}

std::string_view TextTable::NextWord(const char* what) {
  if (AtEnd()) ThrowLineError(path_, FileLine(line_), std::string("file ends before ") + what);
  // Set before the length check so that its Fail names this word's line.
  record_line_ = line_;
  const std::size_t start = pos_;
  while (pos_ < text_.size() && !IsTableSpace(text_[pos_])) ++pos_;
  if (pos_ - start > kMaxLineBytes) {
    Fail("a word of " + std::to_string(pos_ - start) + " characters (at most " +
         std::to_string(kMaxLineBytes) + " in a line)");
  }
  last_word_ = std::string_view(text_).substr(start, pos_ - start);
  return last_word_;
}

void TextTable::SkipWords(int words) {
  for (int i = 0; i < words; ++i) NextWord("the end of the header");
}

double TextTable::ReadDouble(const char* what) {
  const std::string_view word = NextWord(what);
  double v = 0;
  if (!ParseDouble(word, &v)) {
    Fail("\"" + Printable(word) + "\" is not a number in " + what);
  }
  return v;
}

double TextTable::ReadDouble(const char* what, const char* field, double lo, double hi) {
  const double v = ReadDouble(what);
  // last_word_ is still the word ReadDouble just took, so the message can echo it as written.
  CheckRange(v, last_word_, field, lo, hi, what);
  return v;
}

void TextTable::CheckRange(double v, std::string_view word, const char* field, double lo, double hi,
                           const char* what) const {
  // NaN fails both comparisons and infinity fails isfinite, so both go on to the messages whatever
  // the limits are.
  if (v >= lo && v <= hi && std::isfinite(v)) return;  // the usual case, before any message
  const std::string in = what != nullptr ? std::string(" in ") + what : std::string();
  if (!std::isfinite(v)) {
    Fail(std::string(field) + " \"" + Printable(word) + "\" is not a finite number" + in);
  }
  if (v < lo || v > hi) {
    // A double printed with %.17g takes at most 24 characters, so the longer form needs 8 + 24 + 2
    // + 24 = 58 and the terminator.
    char range[96];
    if (hi == kNoUpperLimit) {
      std::snprintf(range, sizeof range, "below %.17g", lo);
    } else {
      std::snprintf(range, sizeof range, "outside %.17g..%.17g", lo, hi);
    }
    Fail(std::string(field) + " " + Printable(word) + " is " + range + in);
  }
}

float TextTable::ReadFloat(const char* what) {
  const std::string_view word = NextWord(what);
  float v = 0;
  if (!ParseFloat(word, &v)) {
    Fail("\"" + Printable(word) + "\" is not a number in " + what);
  }
  return v;
}

int TextTable::ReadInt(const char* what) {
  const std::string_view word = NextWord(what);
  int v = 0;
  if (!ParseInt(word, &v)) {
    Fail("\"" + Printable(word) + "\" is not a whole number in " + what);
  }
  return v;
}

// --- one record per line ---

namespace {

// The C locale's whitespace as a table: one load a character.
struct SpaceTable {
  bool space[256] = {};
  constexpr SpaceTable() {
    for (unsigned char c : {' ', '\t', '\r', '\n', '\v', '\f'}) space[c] = true;
  }
};
constexpr SpaceTable kSpace;

// Plain char may be signed: without the cast, byte 0xE9 would index at -23.
inline bool Space(char c) { return kSpace.space[static_cast<unsigned char>(c)]; }

// The words are views into the line, so they live only as long as the table's buffer. Clearing
// keeps the vector's capacity for the next record.
void Split(std::string_view line, std::vector<std::string_view>* out) {
  out->clear();
  const char* p = line.data();
  const char* const end = p + line.size();
  for (;;) {
    while (p < end && Space(*p)) ++p;
    if (p == end) return;
    const char* const start = p;
    while (p < end && !Space(*p)) ++p;
    out->emplace_back(start, static_cast<std::size_t>(p - start));
  }
}

// A word of at most nine digits (the usual count or time field) as its
// value, without the general parsers; false for anything else.
inline bool ShortWholeNumber(std::string_view word, std::uint32_t* value) {
  // Nine digits reach at most 999999999, which fits an int as well, so Int can cast the result;
  // ten digits might not fit.
  if (word.empty() || word.size() > 9) return false;
  std::uint32_t v = 0;
  for (char c : word) {
    // Characters below '0' wrap to large values, so one comparison rejects both sides: '-' gives
    // 4294967293.
    const unsigned d = static_cast<unsigned>(c - '0');
    if (d > 9) return false;
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

}  // namespace

bool TextTable::NextLine(std::string_view* line) {
  while (pos_ < text_.size()) {
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string::npos) end = text_.size();
    const std::string_view candidate(text_.data() + pos_, end - pos_);
    // After a last line without a newline this is one past the size, so end tests on pos_ must use
    // < or >=, not equality.
    pos_ = end + 1;
    // Blank lines pass through here too, which keeps the numbering that of the file.
    record_line_ = line_++;
    // Checked before the blank test, so an overlong line of spaces is also an error.
    if (candidate.size() > kMaxLineBytes) {
      Fail("a line of " + std::to_string(candidate.size()) + " characters (at most " +
           std::to_string(kMaxLineBytes) + ")");
    }
    for (char c : candidate) {
      if (!IsTableSpace(c)) {
        *line = candidate;
        return true;
      }
    }
  }
  return false;
}

void TextTable::SkipHeaderLine(int words, const char* what) {
  std::string_view line;
  // Also reached when the text holds nothing but blank lines.
  if (!NextLine(&line)) ThrowFileError(path_, std::string("is empty; expected ") + what);
  std::vector<std::string_view> parts;
  Split(line, &parts);
  if (static_cast<int>(parts.size()) != words) {
    Fail("the header has " + std::to_string(parts.size()) + " words, expected " +
         std::to_string(words) + " (" + what + ")");
  }
}

int TextTable::SkipHeaderLine(int min_words, int max_words, const char* what) {
  std::string_view line;
  if (!NextLine(&line)) ThrowFileError(path_, std::string("is empty; expected ") + what);
  std::vector<std::string_view> parts;
  Split(line, &parts);
  const int n = static_cast<int>(parts.size());
  if (n < min_words || n > max_words) {
    Fail("the header has " + std::to_string(n) + " words, expected " + std::to_string(min_words) +
         " to " + std::to_string(max_words) + " (" + what + ")");
  }
  return n;
}

bool TextTable::NextRecord(std::vector<std::string_view>* out, int fields) {
  std::string_view line;
  // At the end *out is left alone and still holds the previous record's words.
  if (!NextLine(&line)) return false;
  Split(line, out);
  if (fields > 0 && static_cast<int>(out->size()) != fields) {
    Fail("expected " + std::to_string(fields) + " fields, found " + std::to_string(out->size()));
  }
  return true;
}

int TextTable::Int(std::string_view word, const char* field) const {
  std::uint32_t digits;
  if (ShortWholeNumber(word, &digits)) return static_cast<int>(digits);
  int v = 0;
  if (!ParseInt(word, &v))
    Fail(std::string(field) + " \"" + Printable(word) + "\" is not a whole number");
  return v;
}

int TextTable::Int(std::string_view word, const char* field, int lo, int hi) const {
  const int v = Int(word, field);
  if (v < lo || v > hi) {
    Fail(std::string(field) + " " + std::to_string(v) + " is outside " + std::to_string(lo) + ".." +
         std::to_string(hi));
  }
  return v;
}

double TextTable::Double(std::string_view word, const char* field, double lo, double hi) const {
  const double v = Double(word, field);
  // Written as a negation so that NaN, which fails every comparison, reaches CheckRange and its
  // error.
  if (!(v >= lo && v <= hi && std::isfinite(v))) CheckRange(v, word, field, lo, hi, nullptr);
  return v;
}

double TextTable::Double(std::string_view word, const char* field) const {
  // A whole number, as the count files hold them, is exact as a double.
  std::uint32_t digits;
  if (ShortWholeNumber(word, &digits)) return static_cast<double>(digits);
  double v = 0;
  // A plain decimal, as the writers print them, without the general parser.
  const char* const end = word.data() + word.size();
  if (!word.empty() && ScanPlainDecimal(word.data(), end, &v) == end) return v;
  if (!ParseDouble(word, &v))
    Fail(std::string(field) + " \"" + Printable(word) + "\" is not a number");
  return v;
}

}  // namespace rpt
