// The parity picture: log scales exactly when the counts span two decades
// (and none is 0), one graph per detector holding its usable points, the
// line y = x across the range, and scales kept equal at any plot shape.

#include "figures/parity.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <cmath>
#include <limits>

#include "../support/qt_application.h"

namespace rpt::figures {
namespace {

// Two positions; detector d counts base * (d + 1) (measured 5 % above the model).
ParityCounts Counts(double base, double first_measured = -1) {
  ParityCounts c;
  for (int k = 0; k < 2; ++k) {
    std::array<double, 12> measured{}, model{};
    for (int d = 0; d < 12; ++d) {
      model[d] = base * (d + 1) * (k + 1);
      measured[d] = 1.05 * model[d];
    }
    c.measured.push_back(measured);
    c.model.push_back(model);
  }
  if (first_measured >= 0) c.measured[0][0] = first_measured;
  return c;
}

TEST(Parity, LogScalesWhenTheCountsSpanTwoDecades) {
  struct Case {
    const char* name;
    ParityCounts counts;
    bool log;
  };
  const Case cases[] = {
      {"1 to 25 times", Counts(100), false},
      {"a count of 1 beside 2520", Counts(100, 1), true},
      {"a count of 0", Counts(100, 0), false},
      {"no positions", ParityCounts{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ParityLogScales(c.counts), c.log) << c.name;
}

TEST(Parity, DrawsEveryDetectorAndTheLineWithEqualScales) {
  rpt_test::EnsureQApplication();
  ParityCounts counts = Counts(10, 0.5);
  counts.measured[1][7] = std::numeric_limits<double>::quiet_NaN();  // left out
  for (QSize size : {QSize(700, 400), QSize(400, 700)}) {
    QCustomPlot plot;
    plot.resize(size);
    DrawParity(plot, counts);
    ASSERT_EQ(plot.graphCount(), 13);
    EXPECT_EQ(plot.graph(0)->name(), "measured = model");
    for (int d = 0; d < 12; ++d) {
      QCPGraph* g = plot.graph(d + 1);
      EXPECT_EQ(g->name(), QString("D%1").arg(d + 1));
      EXPECT_EQ(g->dataCount(), d == 7 ? 1 : 2) << d;
      EXPECT_EQ(g->scatterStyle().brush().color(), DetectorColour(d));
    }
    EXPECT_EQ(plot.xAxis->scaleType(), QCPAxis::stLogarithmic);
    EXPECT_EQ(plot.yAxis->scaleType(), QCPAxis::stLogarithmic);
    // Every point lies within both ranges.
    EXPECT_LE(plot.xAxis->range().lower, 0.5);
    EXPECT_GE(plot.yAxis->range().upper, 1.05 * 240);
    plot.replot();
    EqualParityScales(plot);
    EqualParityScales(plot);  // idempotent
    const QRect r = plot.axisRect()->rect();
    const double per_px_x =
        std::log10(plot.xAxis->range().upper / plot.xAxis->range().lower) / r.width();
    const double per_px_y =
        std::log10(plot.yAxis->range().upper / plot.yAxis->range().lower) / r.height();
    EXPECT_NEAR(per_px_x / per_px_y, 1.0, 1e-9) << size.width() << "x" << size.height();
    EXPECT_LE(plot.xAxis->range().lower, 0.5);
    EXPECT_LE(plot.yAxis->range().lower, 0.5);
  }
}

}  // namespace
}  // namespace rpt::figures
