#include "analysis/segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace rpt::analysis {
namespace {

CoordinateRecord Rec(double x, double y, double z, double s = 0, double ms = 100) {
  CoordinateRecord r;
  r.interval_s = s;
  r.interval_ms = ms;
  r.x = x;
  r.y = y;
  r.z = z;
  return r;
}

std::vector<SegmentSample> Form(SegmentFormer& f, const std::vector<CoordinateRecord>& recs) {
  std::vector<SegmentSample> out;
  SegmentSample s;
  for (const CoordinateRecord& r : recs) {
    if (f.Add(r, &s)) out.push_back(s);
  }
  return out;
}

TEST(Segments, VelocityIsHalfThePointToPointRateThenLimited) {
  struct Case {
    double dx, interval_s, interval_ms, vel_min, vel_max, vx;
  } cases[] = {
      {0.002, 0, 100, -1, 1, 0.01},     // 2 mm per 0.1 s: half of 0.02 m/s
      {0.002, 1, 0, -1, 1, 0.001},      // seconds part of the interval
      {0.002, 0, 1, -0.5, 0.5, 0.5},    // 1.0 m/s limited to the maximum
      {-0.002, 0, 1, -0.5, 0.5, -0.5},  // -1.0 m/s limited to the minimum
      {0.002, 0, 100, 0.2, 0.5, 0.2},   // below a positive minimum
      {0.002, 0, 100, 0.3, 0.2, 0.3},   // crossed limits: the minimum is applied last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "dx " << c.dx << " dt " << c.interval_s << ":" << c.interval_ms << " limits "
                 << c.vel_min << ".." << c.vel_max);
    SegmentFormer f(c.vel_min, c.vel_max);
    auto s = Form(f, {Rec(0.01, 0, 0.3), Rec(0.01 + c.dx, 0, 0.3, c.interval_s, c.interval_ms),
                      Rec(0.01 + 2 * c.dx, 0, 0.3, c.interval_s, c.interval_ms)});
    ASSERT_EQ(s.size(), 2u);
    for (const SegmentSample& x : s) EXPECT_NEAR(x.vx, c.vx, 1e-12);
  }
  EXPECT_EQ(LimitVelocity(3.2, -0.5, 0.5), 0.5);
  EXPECT_EQ(LimitVelocity(-7, -0.5, 0.5), -0.5);
}

TEST(Segments, MidpointsRadiusAndRadialVelocity) {
  SegmentFormer f(-10, 10);
  auto s = Form(f, {Rec(0.03, 0.04, 0.2), Rec(0.03, 0.0, 0.4), Rec(0.0, 0.0, 0.4)});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_DOUBLE_EQ(s[0].xm, 0.03);
  EXPECT_DOUBLE_EQ(s[0].ym, 0.02);
  EXPECT_DOUBLE_EQ(s[0].zm, 0.3);
  EXPECT_NEAR(s[0].vz, 1.0, 1e-12);  // (0.3 - 0.2) / 0.1
  EXPECT_DOUBLE_EQ(s[0].rm, std::sqrt(0.03 * 0.03 + 0.02 * 0.02));
  // First sample: radial change from the previous position (r = 0.05) to the midpoint.
  EXPECT_NEAR(s[0].vr, (s[0].rm - 0.05) / 0.1, 1e-12);
  // Later samples: change between consecutive midpoint radii.
  EXPECT_DOUBLE_EQ(s[1].rm, 0.015);
  EXPECT_NEAR(s[1].vr, (0.015 - s[0].rm) / 0.1, 1e-12);
}

TEST(Segments, ZeroOrNegativeTimeStepFormsNoSampleButMovesThePreviousPosition) {
  SegmentFormer f(-10, 10);
  auto s = Form(f, {Rec(0.0, 0, 0.3), Rec(0.05, 0, 0.3, 0, 0), Rec(0.06, 0, 0.3),
                    Rec(0.07, 0, 0.3, -1, 500), Rec(0.08, 0, 0.3)});
  EXPECT_EQ(f.records(), 5);
  EXPECT_EQ(f.skipped_time_steps(), 2);
  ASSERT_EQ(s.size(), 2u);
  // Paired with the skipped record at 0.05, not with 0.0.
  EXPECT_DOUBLE_EQ(s[0].xm, 0.055);
  EXPECT_NEAR(s[0].vx, 0.05, 1e-12);
  // After a skip the radial rule starts afresh from the previous position.
  EXPECT_NEAR(s[0].vr, (0.055 - 0.05) / 0.1, 1e-12);
  EXPECT_DOUBLE_EQ(s[1].xm, 0.075);
  EXPECT_NEAR(s[1].vr, (0.075 - 0.07) / 0.1, 1e-12);
}

}  // namespace
}  // namespace rpt::analysis
