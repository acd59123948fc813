/*
 * Loads a whole text table into memory, then hands out its non-blank lines as lists of
 * whitespace-separated words and converts single words to numbers. The reader's position only
 * moves forward, so a header has to be consumed before the records. The words are views into the
 * reader's own text and must not outlive it. Errors found while parsing carry the number of the
 * line read last, so convert a record's words before fetching the next one.
 */
#include "reconstruction/text_records.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "util/error.h"

namespace rpt::reconstruction {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void Split(std::string_view line, std::vector<std::string_view>* out) {
  out->clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    // Trailing whitespace leaves i equal to start, and no empty word is added for it.
    if (i > start) out->push_back(line.substr(start, i - start));
  }
}

}  // namespace

TableReader::TableReader(std::string path) : path_(std::move(path)) {
  std::ifstream in(path_, std::ios::binary);
  if (!in) ThrowFileError(path_, std::string("cannot be opened: ") + std::strerror(errno));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) ThrowFileError(path_, "cannot be read");
  text_ = std::move(buffer).str();
}

bool TableReader::NextLine(std::string_view* line) {
  while (pos_ < text_.size()) {
    size_t end = text_.find('\n', pos_);
    // A last line without a newline still counts; pos_ then ends one past the text, which stops
    // the next call.
    if (end == std::string::npos) end = text_.size();
    std::string_view candidate(text_.data() + pos_, end - pos_);
    pos_ = end + 1;
    // Blank lines are counted too, so that line_ matches the numbering of the file.
    ++line_;
    for (char c : candidate) {
      if (!IsSpace(c)) {
        *line = candidate;
        return true;
      }
    }
  }
  return false;
}

void TableReader::SkipHeader(int words, const char* what) {
  std::string_view line;
  if (!NextLine(&line)) ThrowFileError(path_, std::string("is empty; expected ") + what);
  std::vector<std::string_view> parts;
  Split(line, &parts);
  if (static_cast<int>(parts.size()) != words) {
    Fail("the header has " + std::to_string(parts.size()) + " words, expected " +
         std::to_string(words) + " (" + what + ")");
  }
}

bool TableReader::Next(std::vector<std::string_view>* out, int fields) {
  std::string_view line;
  if (!NextLine(&line)) return false;
  Split(line, out);
  // Zero or a negative `fields` accepts any word count.
  if (fields > 0 && static_cast<int>(out->size()) != fields) {
    Fail("expected " + std::to_string(fields) + " fields, found " + std::to_string(out->size()));
  }
  return true;
}

int TableReader::Int(std::string_view word, const char* field) const {
  std::string text(word);
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // Rejects an empty word, trailing characters ("12x" stops at the x) and values outside 32 bits:
  // 3000000000 fits a 64-bit long but not the int returned.
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
    Fail(std::string(field) + " \"" + text + "\" is not a whole number");
  }
  return static_cast<int>(v);
}

double TableReader::Double(std::string_view word, const char* field) const {
  // from_chars is exact (correctly rounded, like strtod and the scanf family)
  // and needs no locale; it takes no leading '+', which the writers put on
  // signed fields.
  std::string_view digits = word;
  // "+1.5" becomes "1.5", while "+-5" keeps its plus, so both parsers refuse it.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+') {
    digits.remove_prefix(1);
  }
  double v = 0.0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc() && end == digits.data() + digits.size()) return v;
  // Anything else (out of range, or not a number at all) takes the long way,
  // which gives the scanf family's value for the former and an error for the latter.
  std::string text(word);
  char* stop = nullptr;
  v = std::strtod(text.c_str(), &stop);
  // "1e999" passes here as infinity, and "0x10", where from_chars stops after the 0, as 16.
  if (stop == text.c_str() || *stop != '\0') {
    Fail(std::string(field) + " \"" + text + "\" is not a number");
  }
  return v;
}

void TableReader::Fail(const std::string& what) const { ThrowLineError(path_, line_, what); }

}  // namespace rpt::reconstruction
