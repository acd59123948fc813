#pragma once
// A tracer path for the simulated detectors, from a CSV file of rows
//   t_s,x_m,y_m,z_m
// (optional header line of those names): seconds from the start of the run,
// position in metres, times increasing. The tracer moves linearly between
// rows, or, held, stands at each row until the next row's time; before the
// first row it stands at the first, after the last at the last.

#include <string>
#include <vector>

#include "detectors/rate_model.h"

namespace detectors {

inline constexpr const char* kTracerPathHeader = "t_s,x_m,y_m,z_m";

struct PathRow {
  double t = 0;
  Vec3 p;
};

class TracerPath {
 public:
  // Throws rpt::Error naming the file and line (a bad field, a time not
  // after the row before).
  static TracerPath Read(const std::string& path);
  explicit TracerPath(std::vector<PathRow> rows) : rows_(std::move(rows)) {}

  Vec3 At(double t_seconds, bool hold) const;
  const std::vector<PathRow>& rows() const { return rows_; }

 private:
  std::vector<PathRow> rows_;
};

}  // namespace detectors
