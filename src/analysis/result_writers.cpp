/*
 * Prints accumulated grids and the height histogram as fixed-width text to streams the caller has
 * opened. The grid writers walk the first axis outside and the second inside, skip cells that fail
 * the count test, and turn stored sums into means or deviations only while printing, so the grids
 * stay unchanged.
 */
#include "analysis/result_writers.h"

#include <cinttypes>
#include <cmath>

namespace rpt::analysis {

namespace {

// The second test guards the callers' divisions: with min_count -1 an empty cell passes 0 > -1.
// The first is strict, so min_count 5 needs 6 samples.
bool Written(std::int64_t count, int min_count) { return count > min_count && count > 0; }

}  // namespace

// Bin 3 gives 11.5 for height, 2.0 for radius and -8.0 for x or y.
double PositionColumn(Axis axis, int k) {
  switch (axis) {
    case Axis::kHeight:
      return k / 2.0 + 10;
    case Axis::kRadius:
      return (k + 1) / 2.0;
    case Axis::kXY:
      break;
  }
  return k / 2.0 - 10 + 0.5;
}

void WriteRZ(std::FILE* out, const Grid& g, int min_count) {
  for (int j = 0; j < g.na(); ++j) {
    for (int i = 0; i < g.nb(); ++i) {
      const std::int64_t n = g.count(j, i);
      if (!Written(n, min_count)) continue;
      std::fprintf(out, "%+9.2f %+9.2f %+9.5f %+9.5f\n", PositionColumn(g.a_axis(), j),
                   PositionColumn(g.b_axis(), i), g.sum4(j, i) / n, g.sum3(j, i) / n);
    }
  }
}

void WriteMeansAndOccupancy(std::FILE* means, std::FILE* occupancy, const Grid& g, int min_count) {
  // Skipped cells count here too, so the printed percentages can add up to less than 100.
  const std::int64_t total = g.Total();
  for (int j = 0; j < g.na(); ++j) {
    for (int i = 0; i < g.nb(); ++i) {
      const std::int64_t n = g.count(j, i);
      if (!Written(n, min_count)) continue;
      const double a = PositionColumn(g.a_axis(), j);
      const double b = PositionColumn(g.b_axis(), i);
      std::fprintf(means, "%+9.2f %+9.2f %+9.5f %+9.5f \n", a, b, g.sum4(j, i) / n,
                   g.sum3(j, i) / n);
      std::fprintf(occupancy, "%+9.2f %+9.2f %+9.5f \n", a, b,
                   100.0 * static_cast<double>(n) / static_cast<double>(total));
    }
  }
}

void WriteDeviations(std::FILE* out, const Grid& g, int min_count) {
  for (int j = 0; j < g.na(); ++j) {
    for (int i = 0; i < g.nb(); ++i) {
      const std::int64_t n = g.count(j, i);
      if (!Written(n, min_count)) continue;
      // A sum of squared deviations of 1.0 over 4 samples prints 0.5.
      std::fprintf(out, "%+9.2f %+9.2f %+9.5f %+9.5f\n", PositionColumn(g.a_axis(), j),
                   PositionColumn(g.b_axis(), i), std::pow(g.sd4(j, i) / n, 0.5),
                   std::pow(g.sd3(j, i) / n, 0.5));
    }
  }
}

void WriteHistogram(std::FILE* out, const HeightHistogram& h) {
  const std::int64_t total = h.Total();
  std::fprintf(out, "%1s%28s%12s\n\n", "Height Interval", "Occurrences", "Percentage");
  for (int k = 0; k < HeightHistogram::kClasses; ++k) {
    const double percent =
        total > 0 ? 100.0 * static_cast<double>(h.count(k)) / static_cast<double>(total) : 0.0;
    std::fprintf(out, "%12s", HeightHistogram::Label(k));
    std::fprintf(out, "%24" PRId64 " %11.2f\n", h.count(k), percent);
  }
  // This label is 16 characters and overflows its field of 12; the count's width of 20 instead of
  // 24 keeps the numbers aligned.
  std::fprintf(out, "%12s", "Total Detections");
  std::fprintf(out, "%20" PRId64 " \n", total);
}

}  // namespace rpt::analysis
