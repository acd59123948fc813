#include "figures/parity.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rpt::figures {

namespace {

// Plot properties: the range drawn (QPointF: lowest, highest count) and
// whether the scales are logarithmic, for EqualParityScales.
constexpr const char* kRangeProperty = "rptParityRange";
constexpr const char* kLogProperty = "rptParityLog";

// Twelve colours told apart on screen and in print (a qualitative palette),
// and four marker shapes, so that neighbours in the legend differ in both.
constexpr QRgb kColours[12] = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd, 0x8c564b,
                               0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf, 0x393b79, 0xad494a};
constexpr QCPScatterStyle::ScatterShape kShapes[4] = {
    QCPScatterStyle::ssDisc, QCPScatterStyle::ssSquare, QCPScatterStyle::ssTriangle,
    QCPScatterStyle::ssDiamond};

bool Usable(double measured, double model, bool log) {
  if (!std::isfinite(measured) || !std::isfinite(model)) return false;
  return !log || (measured > 0 && model > 0);
}

// Lowest and highest count drawn on either axis.
std::pair<double, double> Extent(const ParityCounts& c, bool log) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  const std::size_t n = std::min(c.measured.size(), c.model.size());
  for (std::size_t k = 0; k < n; ++k) {
    for (int d = 0; d < 12; ++d) {
      const double a = c.measured[k][d], b = c.model[k][d];
      if (!Usable(a, b, log)) continue;
      lo = std::min({lo, a, b});
      hi = std::max({hi, a, b});
    }
  }
  return {lo, hi};
}

}  // namespace

QColor DetectorColour(int detector) { return QColor(kColours[((detector % 12) + 12) % 12]); }

bool ParityLogScales(const ParityCounts& counts) {
  bool any = false, positive = true;
  double lo = std::numeric_limits<double>::infinity(), hi = 0;
  const std::size_t n = std::min(counts.measured.size(), counts.model.size());
  for (std::size_t k = 0; k < n; ++k) {
    for (int d = 0; d < 12; ++d) {
      const double a = counts.measured[k][d], b = counts.model[k][d];
      if (!Usable(a, b, false)) continue;
      any = true;
      if (a <= 0 || b <= 0) positive = false;
      lo = std::min({lo, a, b});
      hi = std::max({hi, a, b});
    }
  }
  return any && positive && hi >= 100 * lo;
}

void DrawParity(QCustomPlot& plot, const ParityCounts& counts) {
  plot.clearPlottables();
  plot.clearItems();
  QCPLayoutGrid* layout = plot.plotLayout();
  // The legend is kept (a drawing before may have put it beside the axes);
  // everything else goes.
  if (plot.legend->layout() != nullptr) plot.legend->layout()->take(plot.legend);
  for (int k = layout->elementCount() - 1; k >= 0; --k) {
    QCPLayoutElement* e = layout->elementAt(k);
    if (e != nullptr && e != plot.axisRect()) layout->remove(e);
  }
  layout->simplify();

  const bool log = ParityLogScales(counts);
  auto [lo, hi] = Extent(counts, log);
  if (!(lo <= hi)) {
    lo = log ? 1 : 0;
    hi = log ? 10 : 1;
  }
  // A margin around the points: a twentieth of the range, or of the decades.
  if (log) {
    const double pad = std::max(0.05 * std::log10(hi / lo), 0.05);
    lo /= std::pow(10.0, pad);
    hi *= std::pow(10.0, pad);
  } else {
    const double pad = hi > lo ? 0.05 * (hi - lo) : std::max(1.0, 0.05 * std::fabs(hi));
    lo = std::max(0.0, lo - pad);
    hi += pad;
  }
  plot.setProperty(kRangeProperty, QPointF(lo, hi));
  plot.setProperty(kLogProperty, log);

  layout->insertRow(0);
  layout->addElement(0, 0,
                     new QCPTextElement(&plot, "Measured against model counts",
                                        QFont(plot.font().family(), 11, QFont::Bold)));
  layout->insertRow(1);
  auto* sub = new QCPTextElement(&plot,
                                 "a detector (D1-D12) at a known position, its records summed;\n"
                                 "dashed: measured = model",
                                 QFont(plot.font().family(), 8));
  sub->setTextColor(QColor(70, 70, 70));
  layout->addElement(1, 0, sub);

  for (QCPAxis* axis : {plot.xAxis, plot.yAxis}) {
    axis->setRangeReversed(false);
    if (log) {
      axis->setScaleType(QCPAxis::stLogarithmic);
      QSharedPointer<QCPAxisTickerLog> ticker(new QCPAxisTickerLog);
      axis->setTicker(ticker);
      axis->setNumberFormat("eb");
      axis->setNumberPrecision(0);
    } else {
      axis->setScaleType(QCPAxis::stLinear);
      axis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
      axis->setNumberFormat("gb");
      axis->setNumberPrecision(6);
    }
    axis->setRange(lo, hi);
  }
  plot.xAxis->setLabel("model counts (tuned setup)");
  plot.yAxis->setLabel("measured counts");

  // The line of a perfect model, under the points.
  auto* line = plot.addGraph();
  line->setName("measured = model");
  line->removeFromLegend();
  line->setPen(QPen(QColor(90, 90, 90), 1.2, Qt::DashLine));
  const int steps = log ? 64 : 1;
  for (int i = 0; i <= steps; ++i) {
    const double v =
        log ? lo * std::pow(hi / lo, static_cast<double>(i) / steps) : lo + (hi - lo) * i / steps;
    line->addData(v, v);
  }

  const std::size_t n = std::min(counts.measured.size(), counts.model.size());
  for (int d = 0; d < 12; ++d) {
    auto* g = plot.addGraph();
    g->setName(QString("D%1").arg(d + 1));
    g->setLineStyle(QCPGraph::lsNone);
    const QColor colour = DetectorColour(d);
    g->setPen(QPen(colour));
    g->setScatterStyle(QCPScatterStyle(kShapes[d % 4], colour, colour, 7));
    QVector<double> x, y;
    for (std::size_t k = 0; k < n; ++k) {
      const double a = counts.measured[k][d], b = counts.model[k][d];
      if (!Usable(a, b, log)) continue;
      x.push_back(b);
      y.push_back(a);
    }
    // Sorted by model count, as a graph keeps its data; the order is not drawn.
    g->setData(x, y, false);
  }

  // In the top left corner, far from the line where the points lie: two
  // short columns, D1-D6 and D7-D12.
  plot.axisRect()->insetLayout()->addElement(plot.legend, Qt::AlignTop | Qt::AlignLeft);
  plot.legend->setVisible(true);
  plot.legend->setFont(QFont(plot.font().family(), 8));
  plot.legend->setWrap(6);
  plot.legend->setFillOrder(QCPLegend::foRowsFirst, true);
  plot.legend->setBrush(QColor(255, 255, 255, 230));
  plot.setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
}

void EqualParityScales(QCustomPlot& plot) {
  const QRect r = plot.axisRect()->rect();
  const QVariant range = plot.property(kRangeProperty);
  if (r.width() <= 0 || r.height() <= 0 || !range.isValid()) return;
  const double lo = range.toPointF().x(), hi = range.toPointF().y();
  const bool log = plot.property(kLogProperty).toBool();
  const double span = log ? std::log10(hi / lo) : hi - lo;
  if (!(span > 0)) return;
  // Widen the axis whose pixels cover less, about the middle of the range.
  const double per_px = std::max(span / r.width(), span / r.height());
  for (auto [axis, pixels] :
       {std::pair{plot.xAxis, r.width()}, std::pair{plot.yAxis, r.height()}}) {
    const double half = 0.5 * per_px * pixels;
    if (log) {
      const double mid = std::sqrt(lo * hi);
      axis->setRange(mid / std::pow(10.0, half), mid * std::pow(10.0, half));
    } else {
      // Counts start at 0 or above: the widening then goes up only.
      const double from = std::max(std::min(lo, 0.0), 0.5 * (lo + hi) - half);
      axis->setRange(from, from + 2 * half);
    }
  }
}

}  // namespace rpt::figures
