/*
 * Writes the grid of tracer positions as a text table and reads such a table back into points. The
 * writer climbs in height, takes the inner wall radius of the cone at each level, and steps round
 * rings placed at multiples of an eighth of that radius. Reader and writer are tied by the column
 * order: number, radius, x, y, z.
 */
#include "montecarlo/grid.h"

#include <cmath>
#include <cstdio>

#include "montecarlo/constants.h"
#include "util/atomic_file.h"
#include "util/c_locale.h"
#include "util/error.h"
#include "util/text_table.h"

namespace rpt::montecarlo {

void WriteGridFile(const std::string& path) {
  const CLocaleScope c_locale;
  AtomicFile file(path);
  std::FILE* f = file.get();
  std::fprintf(f, "%s%10s%11s%13s%13s\n\n", "Point", "Radius", "X", "Y", "Z");
  // Every working value is held in single precision; each new value is
  // computed in double and rounded when stored. theta is never reset, so its
  // rounding drift rotates later rings exactly as in earlier grids.
  float z = 0.0f;
  float theta = 0.0f;
  int point = 0;
  const float halfAngle = kConeHalfAngleF;
  for (int level = 1; level <= kGridLevels; ++level) {
    // Raised before use, so the first level lies at 0.005, not at the base.
    z = static_cast<float>(static_cast<double>(z) + 0.005);
    float fraction = 0.125f;
    const float wallRadius = static_cast<float>(
        static_cast<double>(z) * std::tan(static_cast<double>(halfAngle)) + kInnerBaseRadius);
    for (int ring = 1; ring <= kGridRings; ++ring) {
      const float r = static_cast<float>(static_cast<double>(wallRadius) * fraction);
      fraction = static_cast<float>(static_cast<double>(fraction) + 0.125);
      for (int step = 1; step <= kGridSteps; ++step) {
        theta = static_cast<float>(static_cast<double>(theta) + 0.1570795);
        const float x = static_cast<float>(r * std::cos(static_cast<double>(theta)));
        const float y = static_cast<float>(r * std::sin(static_cast<double>(theta)));
        const double xd = x, yd = y;
        // Taken from the rounded x and y, so it can differ from r in the last digits.
        const float radius = static_cast<float>(std::sqrt(xd * xd + yd * yd));
        ++point;
        std::fprintf(f, "%5d  %+1.8f  %+1.8f  %+1.8f  %+1.8f \n", point,
                     static_cast<double>(radius), xd, yd, static_cast<double>(z));
      }
    }
  }
  file.Commit();
}

std::vector<GridPoint> ReadGridFile(const std::string& path, int count) {
  TextTable in(path);
  // Passes over the five column titles of the header.
  in.SkipWords(5);
  std::vector<GridPoint> points;
  points.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Checked before each record, so i is the number already read in full; rows beyond count are
    // left unread.
    if (in.AtEnd()) {
      ThrowLineError(
          path, in.line(),
          "holds " + std::to_string(i) + " grid records, " + std::to_string(count) + " needed");
    }
    const std::string what = "grid record " + std::to_string(i + 1);
    // Number and radius are read only to move on to x; the number is not compared with i.
    in.ReadInt(what.c_str());
    in.ReadFloat(what.c_str());
    GridPoint p;
    p.x = in.ReadDouble(what.c_str());
    p.y = in.ReadDouble(what.c_str());
    p.z = in.ReadDouble(what.c_str());
    points.push_back(p);
  }
  return points;
}

}  // namespace rpt::montecarlo
