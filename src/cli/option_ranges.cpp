/*
 * Turns a range into a parser check that returns an empty string to accept and a message to
 * refuse.
 */
#include <cerrno>
#include <cstdlib>
#include <string>

#include "cli/commands.h"

namespace rpt::cli {

CLI::Validator WholeNumberFrom(unsigned long long lo, unsigned long long hi) {
  const std::string range =
      "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
  return CLI::Validator(
      [lo, hi, range](std::string& text) -> std::string {
        // Twenty digits hold any 64-bit value; 99999999999999999999 passes here but overflows to
        // ERANGE below.
        bool digits = !text.empty() && text.size() <= 20;
        for (const char c : text) digits = digits && c >= '0' && c <= '9';
        // strtoull leaves errno alone on success, so a stale ERANGE would refuse a good number.
        errno = 0;
        const unsigned long long v = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
        if (!digits || errno == ERANGE || v < lo || v > hi) {
          return range + "; got \"" + (text.size() > 40 ? text.substr(0, 40) + "..." : text) + "\"";
        }
        return std::string();
      },
      "", "WholeNumberFrom");
}

}  // namespace rpt::cli
