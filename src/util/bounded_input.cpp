/*
 * Checks input paths by type and size from stat alone, without opening them, and escapes tokens
 * byte by byte for messages.
 */
#include "util/bounded_input.h"

#include <sys/stat.h>

#include <cstdio>

#include "util/error.h"

namespace rpt {

void CheckInputFile(const std::string& path, std::uint64_t max_bytes, const char* what) {
  struct stat st {};
  // stat follows symbolic links, so a link is judged by what it points to.
  if (::stat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) ThrowFileError(path, "is a folder, not a file");
  if (!S_ISREG(st.st_mode)) {
    ThrowFileError(path, "is not a regular file (a device, pipe or socket)");
  }
  // A file of exactly max_bytes still passes.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ThrowFileError(path, "is " + std::to_string(st.st_size) + " bytes; a " + what +
                             " is never larger than " + std::to_string(max_bytes));
  }
}

std::string Printable(std::string_view token, std::size_t max_chars) {
  std::string out;
  std::size_t shown = 0;
  for (unsigned char c : token) {
    if (shown >= max_chars) break;
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
    // The limit counts input bytes, not output characters: with max_chars 2, the bytes 41 0A 42
    // give "A\x0A... (3 characters)".
    ++shown;
  }
  if (shown < token.size()) {
    out += "... (" + std::to_string(token.size()) + " characters)";
  }
  return out;
}

}  // namespace rpt
