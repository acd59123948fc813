/*
 * Turns a CSV file into a list of timed positions and answers where the tracer is at a given time.
 * Read refuses times that do not increase, and At relies on that order for its binary search and
 * its division.
 */
#include "detectors/tracer_path.h"

#include <algorithm>

#include "util/csv_rows.h"
#include "util/error.h"

namespace detectors {

TracerPath TracerPath::Read(const std::string& path) {
  std::vector<PathRow> rows;
  for (const rpt::CsvRow& row : rpt::ReadCsvRows(path, kTracerPathHeader, 4, "path file")) {
    PathRow r;
    r.t = rpt::CsvNumber(path, row, 0, "t_s");
    r.p = Vec3{rpt::CsvNumber(path, row, 1, "x_m"), rpt::CsvNumber(path, row, 2, "y_m"),
               rpt::CsvNumber(path, row, 3, "z_m")};
    // Negated so that an equal time or a NaN is refused too, not just an earlier one.
    if (!rows.empty() && !(r.t > rows.back().t)) {
      rpt::ThrowLineError(path, row.line, "t_s " + row.fields[0] + " is not after the row before");
    }
    rows.push_back(r);
  }
  return TracerPath(std::move(rows));
}

Vec3 TracerPath::At(double t, bool hold) const {
  if (rows_.empty()) return Vec3{};
  if (t <= rows_.front().t) return rows_.front().p;
  if (t >= rows_.back().t) return rows_.back().p;
  const auto next = std::upper_bound(rows_.begin(), rows_.end(), t,
                                     [](double v, const PathRow& r) { return v < r.t; });
  const PathRow& b = *next;
  const PathRow& a = *(next - 1);
  if (hold) return a.p;
  // Rows at t = 2 and 4 with x = 1 and 5: t = 2.5 gives w = 0.25 and x = 2.
  const double w = (t - a.t) / (b.t - a.t);
  return Vec3{a.p.x + w * (b.p.x - a.p.x), a.p.y + w * (b.p.y - a.p.y),
              a.p.z + w * (b.p.z - a.p.z)};
}

}  // namespace detectors
