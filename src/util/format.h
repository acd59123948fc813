#pragma once
// printf-style formatting into a std::string that grows to whatever the
// values need. Every record written to a file goes through these (or straight
// to a FILE*), never through a fixed buffer: a count of 1e300 is a valid double
// and prints as a 300-digit number, which a buffer sized for "normal" values
// cannot hold.
//
// The hot writers use the field appenders below instead of a format string:
// each gives exactly the bytes of the printf conversion named beside it (C
// locale), without parsing a format and without the locale lookups of the
// printf family, so a file of a million records is formatted several times
// faster and stays byte for byte what it was.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

namespace rpt {

// Appends the formatted text to out.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormatV(std::string& out, const char* format, std::va_list args);

// The formatted text as a new string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf("%<width>.<precision>f", v), or "%+<width>.<precision>f" when `plus`.
// Rounds the exact binary value to `precision` decimals, ties to even, as
// glibc does; "-0.00" for a negative value that rounds to zero; "inf", "nan"
// (signed as the value's sign bit, '+' when `plus`) for non-finite values.
// precision is 0..30.
void AppendFixed(std::string& out, double v, int width, int precision, bool plus = false);

// printf("%<width>" PRId64, v).
void AppendInt(std::string& out, std::int64_t v, int width);

// printf("%<width>s", text): right-aligned, never cut.
void AppendPadded(std::string& out, std::string_view text, int width);

// The same bytes as AppendFixed / AppendInt, written at `p` into a record
// buffer that is appended once (cheaper than one append per field). Each
// call may scribble up to kFieldRoom bytes from p (later fields overwrite
// it); it returns where the field ends. PutFixed returns nullptr when the
// value needs the general way (width above 32, huge values, non-finite
// ones): format that record with AppendFixed instead.
inline constexpr int kFieldRoom = 64;
char* PutFixed(char* p, double v, int width, int precision, bool plus = false);
// Width at most 32.
char* PutInt(char* p, std::int64_t v, int width);
// Text of at most 32 characters, e.g. " : ".
inline char* PutText(char* p, std::string_view text) {
  for (char c : text) *p++ = c;
  return p;
}

}  // namespace rpt
