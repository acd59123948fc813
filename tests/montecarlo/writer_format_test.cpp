// The simulated-count and joined records, formatted by their field
// appenders, against the printf formats the files are documented with:
// random values of every magnitude, exact rounding ties, signed zeros, the
// extremes and the non-finite values.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "montecarlo/response.h"
#include "montecarlo/simulation.h"
#include "util/format.h"

namespace rpt::montecarlo {
namespace {

double Value(std::mt19937_64& rng, int k) {
  static const double kEdges[] = {0.0,
                                  -0.0,
                                  0.000000005,
                                  -0.000005,
                                  0.125,
                                  0.0078125,
                                  1.5,
                                  0.999999995,
                                  1e16,
                                  1e300,
                                  -DBL_MAX,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
  if (k < static_cast<int>(std::size(kEdges))) return kEdges[k];
  switch (rng() % 4) {
    case 0:  // an exact tie at five or eight decimals
      return std::ldexp(static_cast<double>(rng() % 1000000 * 2 + 1), rng() % 2 ? -6 : -9);
    case 1:
      return std::uniform_real_distribution<double>(-0.6, 0.6)(rng);
    case 2:
      return std::uniform_real_distribution<double>(-1, 1)(rng) *
             std::pow(10.0, static_cast<int>(rng() % 40) - 20);
    default:
      return std::uniform_real_distribution<double>(0, 1e6)(rng);
  }
}

TEST(WriterFormat, SimCountAndJoinedRecordsAsPrintf) {
  std::mt19937_64 rng(17);
  for (int k = 0; k < 30000; ++k) {
    // Edges in every column in turn, random values around them.
    const GridPoint p{Value(rng, k), Value(rng, k % 3 == 1 ? k : 99),
                      Value(rng, k % 3 == 2 ? k : 99)};
    const double efficiency = Value(rng, k), counts = Value(rng, k / 2);
    std::string got;
    AppendSimCountRecord(got, p, efficiency, counts);
    ASSERT_EQ(got, Format(kSimCountRecordFormat, p.x, p.y, p.z, efficiency, counts));

    double c[kDetectorCount];
    for (double& v : c) v = Value(rng, k + 3);
    got.clear();
    AppendJoinedRecord(got, p, c);
    std::string want = Format("%+1.5f %+1.5f %+1.5f ", p.x, p.y, p.z);
    for (double v : c) want += Format("%+12.5f ", v);
    want += '\n';
    ASSERT_EQ(got, want);
  }
}

}  // namespace
}  // namespace rpt::montecarlo
