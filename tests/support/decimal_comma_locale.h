#pragma once
// A locale whose decimal point is a comma, as an operator's desktop may
// carry one. Built once per test program from the system's locale sources
// into a scratch folder (LOCPATH), so the tests need no locale installed.
// Returns the locale's name, or "" when it cannot be built here.

#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace rpt_test {

inline std::string DecimalCommaLocale() {
  static const std::string name = [] {
    // ISO-8859-1 builds in a fraction of the time UTF-8 takes; only the
    // decimal point matters here.
    const std::string wanted = "de_DE.ISO-8859-1";
    if (locale_t l = newlocale(LC_ALL_MASK, wanted.c_str(), nullptr)) {
      freelocale(l);
      return wanted;
    }
    // Removed when the test program ends.
    static const struct Scratch {
      std::filesystem::path dir =
          std::filesystem::temp_directory_path() / ("rpt-locale-" + std::to_string(::getpid()));
      ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      }
    } scratch;
    const std::filesystem::path& dir = scratch.dir;
    std::filesystem::create_directories(dir);
    const std::string command =
        "localedef -i de_DE -f ISO-8859-1 '" + (dir / wanted).string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return std::string();
    setenv("LOCPATH", dir.c_str(), 1);
    locale_t l = newlocale(LC_ALL_MASK, wanted.c_str(), nullptr);
    if (l == nullptr) return std::string();
    freelocale(l);
    return wanted;
  }();
  return name;
}

}  // namespace rpt_test
