/*
 * Holds a whole text file in memory and hands out its whitespace-separated words as numbers. The
 * constructor fills the text once; after that SkipHeader and the Read methods go through NextWord,
 * which moves a single position forward, so fields must be asked for in file order.
 */
#include "montecarlo/text_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/error.h"

namespace rpt::montecarlo {

TextReader::TextReader(std::string path) : path_(std::move(path)) {
  std::FILE* f = std::fopen(path_.c_str(), "rb");
  if (f == nullptr) ThrowFileError(path_, std::string("cannot be opened: ") + std::strerror(errno));
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text_.append(buffer, n);
  // The error flag has to be read while the stream is still open, and the throw waits until it is
  // closed so that the handle does not leak.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) ThrowFileError(path_, "cannot be read");
}

// Not a pure test: it steps over whitespace and counts the newlines passed, so line_ becomes the
// line of the next word.
bool TextReader::AtEnd() {
  while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) {
    if (text_[pos_] == '\n') ++line_;
    ++pos_;
  }
  return pos_ >= text_.size();
}

std::string_view TextReader::NextWord(const char* what) {
  if (AtEnd()) ThrowLineError(path_, line_, std::string("file ends before ") + what);
  const std::size_t start = pos_;
  while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  return std::string_view(text_).substr(start, pos_ - start);
}

void TextReader::SkipHeader(int words) {
  for (int i = 0; i < words; ++i) NextWord("the end of the header");
}

double TextReader::ReadDouble(const char* what) {
  const std::string word(NextWord(what));
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(word.c_str(), &end);
  // The whole word must convert: "12.5x" stops at the x and is refused.
  if (end == word.c_str() || *end != '\0') {
    ThrowLineError(path_, line_, std::string("\"") + word + "\" is not a number in " + what);
  }
  return v;
}

float TextReader::ReadFloat(const char* what) {
  const std::string word(NextWord(what));
  char* end = nullptr;
  const float v = std::strtof(word.c_str(), &end);
  if (end == word.c_str() || *end != '\0') {
    ThrowLineError(path_, line_, std::string("\"") + word + "\" is not a number in " + what);
  }
  return v;
}

int TextReader::ReadInt(const char* what) {
  const std::string word(NextWord(what));
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 10);
  if (end == word.c_str() || *end != '\0') {
    ThrowLineError(path_, line_, std::string("\"") + word + "\" is not a whole number in " + what);
  }
  return static_cast<int>(v);
}

}  // namespace rpt::montecarlo
