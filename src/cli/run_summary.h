#pragma once
// The last line every long command writes on stderr, after its documented
// stdout: "rpt reconstruct: 1200 records written, 3 flagged, 4.2 s".
// Progress lines before it go to stderr too, so stdout stays as documented.

#include <chrono>
#include <string>

namespace rpt::cli {

class RunSummary {
 public:
  explicit RunSummary(std::string command);
  // `written` e.g. "1200 records written"; flagged < 0 leaves the count out.
  void Print(const std::string& written, long flagged = -1) const;
  // "rpt reconstruct: <text>" on stderr at once (progress).
  void Progress(const std::string& text) const;

 private:
  std::string command_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace rpt::cli
