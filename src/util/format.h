#pragma once
// printf-style formatting into a std::string that grows to whatever the
// values need. Every record written to a file goes through these (or straight
// to a FILE*), never through a fixed buffer: a count of 1e300 is a valid double
// and prints as a 300-digit number, which a buffer sized for "normal" values
// cannot hold.

#include <cstdarg>
#include <string>

namespace rpt {

// Appends the formatted text to out.
void AppendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormatV(std::string& out, const char* format, std::va_list args);

// The formatted text as a new string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace rpt
