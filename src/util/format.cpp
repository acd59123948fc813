#include "util/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace rpt {

void AppendFormatV(std::string& out, const char* format, std::va_list args) {
  char small[256];
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
  } else {
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data() + start, static_cast<std::size_t>(n) + 1, format, again);
    out.resize(start + static_cast<std::size_t>(n));
  }
  va_end(again);
}

void AppendFormat(std::string& out, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  AppendFormatV(out, format, args);
  va_end(args);
}

std::string Format(const char* format, ...) {
  std::string out;
  std::va_list args;
  va_start(args, format);
  AppendFormatV(out, format, args);
  va_end(args);
  return out;
}

namespace {

void AppendRightAligned(std::string& out, const char* text, std::size_t size, int width) {
  if (width > 0 && size < static_cast<std::size_t>(width)) {
    out.append(static_cast<std::size_t>(width) - size, ' ');
  }
  out.append(text, size);
}

}  // namespace

void AppendFixed(std::string& out, double v, int width, int precision, bool plus) {
  // Sign, 309 integer digits of the largest double, the point, the decimals.
  char buffer[1 + 309 + 1 + 32];
  char* const digits = buffer + 1;
  char* end;
  if (std::isfinite(v)) {
    end = std::to_chars(digits, std::end(buffer), v, std::chars_format::fixed, precision).ptr;
  } else {
    // glibc writes the sign bit of an infinity and of a NaN alike.
    char* p = digits;
    if (std::signbit(v)) *p++ = '-';
    const char* word = std::isnan(v) ? "nan" : "inf";
    for (int k = 0; k < 3; ++k) *p++ = word[k];
    end = p;
  }
  char* begin = digits;
  if (plus && *digits != '-') *--begin = '+';
  AppendRightAligned(out, begin, static_cast<std::size_t>(end - begin), width);
}

void AppendInt(std::string& out, std::int64_t v, int width) {
  char buffer[24];
  const char* end = std::to_chars(buffer, std::end(buffer), v).ptr;
  AppendRightAligned(out, buffer, static_cast<std::size_t>(end - buffer), width);
}

void AppendPadded(std::string& out, std::string_view text, int width) {
  AppendRightAligned(out, text.data(), text.size(), width);
}

}  // namespace rpt
