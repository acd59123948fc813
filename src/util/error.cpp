#include "util/error.h"

#include <cstdio>

namespace rpt {

namespace {

// A file name as a message shows it: control characters (an escape sequence
// in a name would reach the operator's terminal) as \xNN; everything else,
// UTF-8 names included, as it is.
std::string Shown(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void ThrowFileError(const std::string& path, const std::string& what) {
  throw Error(Shown(path) + ": " + what);
}

void ThrowLineError(const std::string& path, long line, const std::string& what) {
  throw Error(Shown(path) + ":" + std::to_string(line) + ": " + what);
}

}  // namespace rpt
