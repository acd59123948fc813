/*
 * Times a command from the construction of its RunSummary and writes its progress and closing
 * lines to stderr.
 */
#include "cli/run_summary.h"

#include <cstdio>

namespace rpt::cli {

RunSummary::RunSummary(std::string command)
    : command_(std::move(command)), start_(std::chrono::steady_clock::now()) {}

void RunSummary::Print(const std::string& written, long flagged) const {
  // On the steady clock, setting the system time mid-run cannot distort the duration.
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string line = "rpt " + command_ + ": " + written;
  // A count of 0 still prints ", 0 flagged".
  if (flagged >= 0) line += ", " + std::to_string(flagged) + " flagged";
  char took[32];
  std::snprintf(took, sizeof took, ", %.1f s", s);
  std::fprintf(stderr, "%s%s\n", line.c_str(), took);
}

void RunSummary::Progress(const std::string& text) const {
  std::fprintf(stderr, "rpt %s: %s\n", command_.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace rpt::cli
