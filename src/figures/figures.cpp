/*
 * Draws result planes, trajectories, histograms and flow grids into a QCustomPlot and saves plots
 * as pictures. The draw functions begin with Reset, so one widget can show different figures in
 * turn. Spatial figures store the box they must show as a plot property; EqualScales starts from
 * it to give both axes the same metres per pixel, and SavePicture uses its presence to tell them
 * from charts. The functions that return Figure lists draw nothing themselves: they pair names and
 * sizes with callbacks, which hold a shared pointer so that the data lives until it is drawn.
 */
#include "figures/figures.h"

#include <qcustomplot.h>

#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <utility>

#include "montecarlo/constants.h"
#include "util/error.h"
#include "util/vessel.h"

namespace rpt::figures {

namespace {

using analysis::Plane;
using analysis::PlaneResult;

constexpr double kCell = analysis::kBinWidth;

using vessel::WallRadius;

// The top of the vessel's calibrated volume: the grid's highest level (60
// levels 5 mm apart).
constexpr double kVesselTop = montecarlo::kGridLevels * 0.005;

// The vessel wall: a dark slate, told apart from the grey of text and grid.
const QColor kWallColour(60, 60, 90);

// What an empty map says instead of an empty 0 to 1 scale.
constexpr const char* kNoCell = "no cell above the minimum count";

// A plot property: the data box (QRectF: x, y, width, height in metres) a
// spatial figure shows at least; EqualScales widens it to the plot's shape.
constexpr const char* kBoxProperty = "rptSpatialBox";

// Perceptually uniform colour maps: a viridis-like sequential one for
// magnitudes (speed, occupancy, deviation, time) and a diverging blue-white-red
// one, centred on zero, for signed components.
QCPColorGradient Sequential() {
  static const QRgb stops[] = {0x440154, 0x482878, 0x3e4989, 0x31688e, 0x26828e,
                               0x1f9e89, 0x35b779, 0x6ece58, 0xb5de2b, 0xfde725};
  QCPColorGradient g;
  g.clearColorStops();
  const int n = static_cast<int>(std::size(stops));
  // Spreads the ten stops evenly from 0 to 1, in steps of 1/9. QColor ignores the alpha byte of a
  // QRgb, so the stops are opaque though they are written without one.
  for (int k = 0; k < n; ++k) g.setColorStopAt(double(k) / (n - 1), QColor(stops[k]));
  g.setColorInterpolation(QCPColorGradient::ciRGB);
  g.setLevelCount(350);
  return g;
}

QCPColorGradient Diverging() {
  static const QRgb stops[] = {0x2166ac, 0x4393c3, 0x92c5de, 0xd1e5f0, 0xf7f7f7,
                               0xfddbc7, 0xf4a582, 0xd6604d, 0xb2182b};
  QCPColorGradient g;
  g.clearColorStops();
  const int n = static_cast<int>(std::size(stops));
  // Nine stops put the fifth, the neutral one, at 4/8 = 0.5. With a range from -m to m that is
  // exactly the value zero, so an even number of stops would lose the neutral centre.
  for (int k = 0; k < n; ++k) g.setColorStopAt(double(k) / (n - 1), QColor(stops[k]));
  g.setColorInterpolation(QCPColorGradient::ciRGB);
  g.setLevelCount(350);
  return g;
}

// The box a spatial figure shows at least: the vessel's extent in the plane,
// heights from the base to the top, widened to hold box (the data).
QRectF VesselBox(bool radius_axis, bool vertical, QRectF data) {
  const double R = WallRadius(kVesselTop);
  // Heights grow upwards on the axis, so the rectangle's top() is the lowest height and bottom()
  // the highest. A radius axis starts at 0 and takes one R, the others reach from -R to R.
  QRectF box = vertical ? QRectF(radius_axis ? 0.0 : -R, 0.0, radius_axis ? R : 2 * R, kVesselTop)
                        : QRectF(-R, -R, 2 * R, 2 * R);
  // A rectangle without cells or points is not valid, and the vessel's own extent then stands
  // alone.
  if (data.isValid()) box = box.united(data);
  // A little room around the wall.
  const double pad = 0.01;
  // Radii and heights start at a real boundary, so they are padded only at their far end and grow
  // by one pad. The other axes are padded at both ends and grow by two.
  return QRectF(radius_axis ? box.left() : box.left() - pad, vertical ? box.top() : box.top() - pad,
                box.width() + (radius_axis ? pad : 2 * pad),
                box.height() + (vertical ? pad : 2 * pad));
}

// Must run before anything that reads the axis ranges, such as the wall lines. The box is stored
// as well as applied, because later zooming or EqualScales changes the ranges but not the
// property.
void SetBox(QCustomPlot& plot, const QRectF& box) {
  plot.setProperty(kBoxProperty, box);
  plot.xAxis->setRange(box.left(), box.right());
  plot.yAxis->setRange(box.top(), box.bottom());
}

// A note in the middle of the axis rect.
void Note(QCustomPlot& plot, const QString& text) {
  auto* note = new QCPItemText(&plot);
  // Placed by fractions of the axis rect, so the note stays in the middle whatever the ranges
  // become.
  note->position->setType(QCPItemPosition::ptAxisRectRatio);
  note->position->setCoords(0.5, 0.5);
  note->setPositionAlignment(Qt::AlignCenter);
  note->setText(text);
  note->setFont(QFont(plot.font().family(), 11));
  note->setColor(QColor(90, 90, 90));
}

// Both wall circles of the x-y plane: where the wall is at the lowest and the
// highest height shown.
void WallCircles(QCustomPlot& plot, double z0, double z1) {
  for (double z : {z0, z1}) {
    auto* circle = new QCPCurve(plot.xAxis, plot.yAxis);
    circle->setPen(QPen(kWallColour, 1.5, Qt::DashLine));
    circle->setName("vessel wall");
    const double r = WallRadius(z);
    // Steps of 3 degrees; step 120 repeats the first point and closes the circle.
    for (int a = 0; a <= 120; ++a) {
      circle->addData(r * std::cos(a * 2 * M_PI / 120), r * std::sin(a * 2 * M_PI / 120));
    }
  }
}

QString Axis(const char* name) { return QString("%1 (m)").arg(name); }

// Back to one empty axis rect with default axes, whatever was drawn before.
void Reset(QCustomPlot& plot) {
  plot.clearPlottables();
  plot.clearItems();
  QCPLayoutGrid* layout = plot.plotLayout();
  QCPAxisRect* rect = plot.axisRect();
  // Empty places in the grid come back as null. Removing an element leaves its row or column
  // behind, and simplify drops these afterwards, so that the axis rect is alone again when Title
  // inserts its row.
  for (int k = layout->elementCount() - 1; k >= 0; --k) {
    QCPLayoutElement* e = layout->elementAt(k);
    if (e != nullptr && e != rect) layout->remove(e);
  }
  layout->simplify();
  for (QCPAxis* axis : {plot.xAxis, plot.yAxis}) {
    // DrawHistogram leaves a text ticker on the y axis, which would label a later figure with
    // height classes.
    axis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    axis->setLabel(QString());
    axis->setRangeReversed(false);
  }
  // AddScale makes a new margin group for each scale, as a child of the plot. The axis rect has to
  // let go of the old one before it is deleted.
  if (auto* group = plot.findChild<QCPMarginGroup*>()) {
    rect->setMarginGroup(QCP::msTop | QCP::msBottom, nullptr);
    delete group;
  }
  plot.setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  // Setting an invalid QVariant removes the property. Without this, a chart drawn after a map
  // would be treated as a spatial figure and get the map's ranges in EqualScales.
  plot.setProperty(kBoxProperty, QVariant());
}

void Title(QCustomPlot& plot, const QString& text) {
  // Inserting the row moves the axis rect down by one, so Title comes before Subtitle, which takes
  // row 1.
  plot.plotLayout()->insertRow(0);
  auto* title = new QCPTextElement(&plot, text, QFont(plot.font().family(), 11, QFont::Bold));
  plot.plotLayout()->addElement(0, 0, title);
}

// A smaller line under the title: what the figure's values are.
void Subtitle(QCustomPlot& plot, const QString& text) {
  plot.plotLayout()->insertRow(1);
  auto* line = new QCPTextElement(&plot, text, QFont(plot.font().family(), 8));
  line->setTextColor(QColor(70, 70, 70));
  plot.plotLayout()->addElement(1, 0, line);
}

// A colour scale right of the axis rect, aligned with it.
QCPColorScale* AddScale(QCustomPlot& plot, const QCPColorGradient& gradient, QCPRange range,
                        const QString& label) {
  auto* scale = new QCPColorScale(&plot);
  // Beside the axis rect, under the title and any subtitle.
  int row = 0;
  // The row depends on what stands above: 1 under a title alone, 2 with a subtitle. Title and
  // Subtitle must therefore have run before the scale is added.
  for (int r = 0; r < plot.plotLayout()->rowCount(); ++r) {
    if (plot.plotLayout()->element(r, 0) == plot.axisRect()) row = r;
  }
  plot.plotLayout()->addElement(row, 1, scale);
  scale->setType(QCPAxis::atRight);
  scale->setGradient(gradient);
  scale->setDataRange(range);
  scale->axis()->setLabel(label);
  // Sharing a margin group gives the scale and the axis rect equal top and bottom margins, so the
  // colour bar is as tall as the map.
  auto* group = new QCPMarginGroup(&plot);
  plot.axisRect()->setMarginGroup(QCP::msTop | QCP::msBottom, group);
  scale->setMarginGroup(QCP::msTop | QCP::msBottom, group);
  return scale;
}

// Turns computed limits into a range that is not empty. MaxOf gives minus infinity when there is
// no value, which ends here as 0 to 1; values that are all zero give -0.5 to 0.5.
QCPRange Finite(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return QCPRange(0, 1);
  if (hi <= lo) return QCPRange(lo - 0.5, lo + 0.5);
  return QCPRange(lo, hi);
}

// What a map shows: values per cell, gradient, range and scale label.
struct MapLayer {
  std::vector<double> values;
  QCPColorGradient gradient;
  QCPRange range;
  QString label;
};

// Skips NaN and returns minus infinity when nothing is left, which callers pass through Finite.
// With magnitude, -0.3 and 0.1 give 0.3.
double MaxOf(const std::vector<double>& v, bool magnitude) {
  double m = -INFINITY;
  for (double x : v) {
    if (!std::isnan(x)) m = std::max(m, magnitude ? std::fabs(x) : x);
  }
  return m;
}

// Chooses the values and colours for a plane's means. It needs both mean vectors in the same cell
// order; a cell whose means are NaN stays NaN in the speed and is later left blank.
MapLayer VelocityLayer(const PlaneResult& p, Colouring colouring) {
  MapLayer layer;
  const QString a = analysis::FirstAxisName(p.plane), b = analysis::SecondAxisName(p.plane);
  if (colouring == Colouring::kSpeed) {
    layer.values.resize(p.mean_a.size());
    for (std::size_t k = 0; k < layer.values.size(); ++k) {
      layer.values[k] = std::hypot(p.mean_a[k], p.mean_b[k]);
    }
    layer.gradient = Sequential();
    layer.range = Finite(0, MaxOf(layer.values, false));
    layer.label = QString("in-plane speed (m/s)");
  } else {
    const bool first = colouring == Colouring::kFirstComponent;
    layer.values = first ? p.mean_a : p.mean_b;
    // Signed components: a diverging scale centred on zero.
    layer.gradient = Diverging();
    // The limit is the largest magnitude, so values from -0.3 to 0.1 get the range -0.3 to 0.3 and
    // zero keeps the neutral colour.
    const double m = MaxOf(layer.values, true);
    layer.range = Finite(-m, m);
    layer.label = QString("mean v%1 (m/s)").arg(first ? a : b);
  }
  return layer;
}

MapLayer ScalarLayer(const PlaneResult& p, MapQuantity q) {
  MapLayer layer;
  switch (q) {
    case MapQuantity::kOccupancy:
      layer.values = p.occupancy;
      layer.gradient = Sequential();
      layer.label = "occupancy (% of samples)";
      break;
    case MapQuantity::kDeviationFirst:
    case MapQuantity::kDeviationSecond: {
      const bool first = q == MapQuantity::kDeviationFirst;
      layer.values = first ? p.sd_a : p.sd_b;
      layer.gradient = Sequential();
      layer.label =
          QString("deviation of v%1 (m/s)")
              .arg(first ? analysis::FirstAxisName(p.plane) : analysis::SecondAxisName(p.plane));
      break;
    }
  }
  // These quantities are not signed, so the range starts at 0 and not at the smallest value. Equal
  // colours at the low end then mean nearly nothing on each of these maps.
  layer.range = Finite(0, MaxOf(layer.values, false));
  return layer;
}

// Axis labels and ranges of a plane: the vessel, widened to every cell that
// holds a value of layer (values may be empty).
void PlaneAxes(QCustomPlot& plot, const PlaneResult& p, const std::vector<double>& values) {
  plot.xAxis->setLabel(Axis(analysis::FirstAxisName(p.plane)));
  plot.yAxis->setLabel(Axis(analysis::SecondAxisName(p.plane)));
  QRectF cells;
  for (int j = 0; j < p.na; ++j) {
    for (int i = 0; i < p.nb; ++i) {
      const std::size_t k = p.Index(j, i);
      // The size test covers a plane without means, whose layer is empty: no cell then widens the
      // box.
      if (k >= values.size() || std::isnan(values[k])) continue;
      cells = cells.united(QRectF(p.LowerA(j), p.LowerB(i), kCell, kCell));
    }
  }
  SetBox(plot, VesselBox(p.plane == Plane::kRZ, p.plane != Plane::kXY, cells));
}

// The vessel's inner wall where it crosses a vertical plane through the axis.
void VesselWall(QCustomPlot& plot, bool both_sides, double z0, double z1) {
  QPen pen(kWallColour, 1.5, Qt::DashLine);
  // A plane through the axis cuts the wall on both sides, while an r-z figure has only the
  // positive radius.
  for (double side : both_sides ? std::vector<double>{-1, 1} : std::vector<double>{1}) {
    auto* wall = new QCPCurve(plot.xAxis, plot.yAxis);
    wall->setPen(pen);
    wall->addData(side * WallRadius(z0), z0);
    wall->addData(side * WallRadius(z1), z1);
    wall->setName("vessel wall");
  }
}

// Draws the layer and its colour scale. The values must be in the plane's own cell order, as they
// are read through p.Index.
void AddCellMap(QCustomPlot& plot, const PlaneResult& p, const MapLayer& layer) {
  auto* map = new QCPColorMap(plot.xAxis, plot.yAxis);
  map->data()->setSize(p.na, p.nb);
  // QCPColorMap takes the centres of the first and last cells as its range, not their outer edges,
  // hence the half cells. 19 cells of 5 mm from 0 give 0.0025 to 0.0925, and the map still covers
  // 0 to 0.095.
  map->data()->setRange(QCPRange(p.LowerA(0) + kCell / 2, p.LowerA(p.na - 1) + kCell / 2),
                        QCPRange(p.LowerB(0) + kCell / 2, p.LowerB(p.nb - 1) + kCell / 2));
  for (int j = 0; j < p.na; ++j) {
    for (int i = 0; i < p.nb; ++i) {
      const double v = layer.values.empty() ? NAN : layer.values[p.Index(j, i)];
      if (std::isnan(v)) {
        // The blank cell gets a finite number all the same, so that no NaN enters the map's data;
        // the alpha of 0 hides it.
        map->data()->setCell(j, i, layer.range.lower);
        map->data()->setAlpha(j, i, 0);  // no value: blank, not zero
      } else {
        map->data()->setCell(j, i, v);
      }
    }
  }
  // A cell with no neighbour written stays a sharp square: no smoothing.
  map->setInterpolate(false);
  map->setGradient(layer.gradient);
  map->setDataRange(layer.range);
  // Ties map and scale together, so a later change of range or gradient on one reaches the other.
  map->setColorScale(AddScale(plot, layer.gradient, layer.range, layer.label));
  map->setDataRange(layer.range);
}

// The wall of a plane at the heights shown (x-y: both circles).
void PlaneWall(QCustomPlot& plot, Plane plane) {
  // Takes the heights from the y axis, so PlaneAxes must have set the ranges first. The wall lines
  // then span the whole figure. The x-y plane has no height axis and gets the circles at the base
  // and the top.
  if (plane == Plane::kXY) {
    WallCircles(plot, 0.0, kVesselTop);
  } else {
    VesselWall(plot, plane != Plane::kRZ, plot.yAxis->range().lower, plot.yAxis->range().upper);
  }
}

// False for an empty list too, so a plane without means and a plane of NaN cells lead to the same
// note.
bool AnyValue(const std::vector<double>& values) {
  return std::any_of(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
}

}  // namespace

// Draws the coloured map first and then arrows for the in-plane mean. Without any value the figure
// still shows title, axes and wall, with a note in place of the map.
void DrawVelocity(QCustomPlot& plot, const PlaneResult& p, Colouring colouring) {
  Reset(plot);
  Title(plot, QString("%1 plane: mean velocity").arg(analysis::PlaneName(p.plane)));
  Subtitle(plot, kDocumentedRuleNote);
  const MapLayer layer = p.has_means() ? VelocityLayer(p, colouring) : MapLayer{};
  PlaneAxes(plot, p, layer.values);
  PlaneWall(plot, p.plane);
  if (!AnyValue(layer.values)) {
    Note(plot, kNoCell);
    return;
  }
  AddCellMap(plot, p, layer);

  // Computed from both means and not taken from the layer, because the layer may hold a single
  // signed component. The arrows are thus the same for each colouring.
  double max_speed = 0;
  for (std::size_t k = 0; k < p.mean_a.size(); ++k) {
    const double s = std::hypot(p.mean_a[k], p.mean_b[k]);
    if (!std::isnan(s)) max_speed = std::max(max_speed, s);
  }
  // With no motion anywhere there is nothing to draw, and the arrow lengths below would divide by
  // zero.
  if (max_speed <= 0) return;
  // Above 40 cells along an axis only every second one gets an arrow. The smaller step limits the
  // length, so arrows do not run into each other along the axis that is not thinned: 19 by 91
  // cells of 5 mm give steps 1 and 2 and a longest arrow of 4.75 mm.
  const int sa = p.na > 40 ? 2 : 1, sb = p.nb > 40 ? 2 : 1;
  const double longest = 0.95 * kCell * std::min(sa, sb);
  const QPen pen(Qt::black, 1.0);
  for (int j = 0; j < p.na; j += sa) {
    for (int i = 0; i < p.nb; i += sb) {
      const double va = p.mean_a[p.Index(j, i)], vb = p.mean_b[p.Index(j, i)];
      const double s = std::hypot(va, vb);
      if (std::isnan(s) || s <= 0) continue;
      // Half the arrow's length, proportional to speed. If the longest arrow is 4.75 mm, a cell at
      // half the top speed gets 2.375 mm, or 1.1875 mm to either side of its centre.
      const double half = 0.5 * longest * s / max_speed;
      const double ca = p.LowerA(j) + kCell / 2, cb = p.LowerB(i) + kCell / 2;
      auto* arrow = new QCPItemLine(&plot);
      arrow->setPen(pen);
      // va / s and vb / s are the direction as a unit vector, which is why cells with zero speed
      // were skipped. The arrow is centred on the cell and does not start there.
      arrow->start->setCoords(ca - half * va / s, cb - half * vb / s);
      arrow->end->setCoords(ca + half * va / s, cb + half * vb / s);
      arrow->setHead(QCPLineEnding(QCPLineEnding::esSpikeArrow, 4, 5));
    }
  }
}

void DrawMap(QCustomPlot& plot, const PlaneResult& p, MapQuantity q) {
  Reset(plot);
  const QString what =
      q == MapQuantity::kOccupancy
          ? QString("occupancy")
          : QString("deviation of v%1")
                .arg(q == MapQuantity::kDeviationFirst ? analysis::FirstAxisName(p.plane)
                                                       : analysis::SecondAxisName(p.plane));
  Title(plot, QString("%1 plane: %2").arg(analysis::PlaneName(p.plane), what));
  // The subtitle belongs to values derived from velocities, which occupancy is not.
  if (q != MapQuantity::kOccupancy) Subtitle(plot, kDocumentedRuleNote);
  const MapLayer layer = ScalarLayer(p, q);
  PlaneAxes(plot, p, layer.values);
  PlaneWall(plot, p.plane);
  if (!AnyValue(layer.values)) {
    Note(plot, kNoCell);
    return;
  }
  AddCellMap(plot, p, layer);
}

// The gradient is kept between calls, so its colour table is built once. A fraction outside 0 to 1
// takes the colour of the nearer end.
QColor TimeColour(double fraction) {
  static QCPColorGradient gradient = Sequential();
  return QColor::fromRgba(gradient.color(std::clamp(fraction, 0.0, 1.0), QCPRange(0, 1)));
}

// Uses the same layer as DrawMap, so the colour matches the one in the figure. The layer, with its
// copy of the values and its maximum, is made anew on each call, which matters when this is called
// for many cells.
QColor MapColour(const PlaneResult& p, MapQuantity q, double value) {
  MapLayer layer = ScalarLayer(p, q);
  return QColor::fromRgba(layer.gradient.color(value, layer.range));
}

void DrawTrajectory(QCustomPlot& plot, const analysis::Trajectory& t, Projection projection,
                    std::size_t max_points) {
  Reset(plot);
  const char* names[3] = {"x-y", "x-z", "r-z"};
  const int pi = static_cast<int>(projection);
  const std::size_t n = t.size();
  // Rounds up, so 2500 records with at most 1000 points give a stride of 3 and 834 drawn points.
  // max_points must be at least 1 when there are records, since it divides here.
  const std::size_t stride = n > max_points ? (n + max_points - 1) / max_points : 1;
  QString title = QString("Trajectory, %1 projection: %2 records").arg(names[pi]).arg(n);
  if (stride > 1) title += QString(" (every %1th drawn)").arg(stride);
  Title(plot, title);
  plot.xAxis->setLabel(Axis(projection == Projection::kRZ ? "r" : "x"));
  plot.yAxis->setLabel(Axis(projection == Projection::kXY ? "y" : "z"));
  // Leaves before the first and last times are read. No box is stored, so an empty trajectory does
  // not count as a spatial figure.
  if (n == 0) return;

  std::vector<std::size_t> drawn;
  for (std::size_t k = 0; k < n; k += stride) drawn.push_back(k);
  // The stride may step over the final record, which is then added so that the path ends where the
  // data ends. With 2501 records and a stride of 3 the loop stops at 2499, and 2500 is added.
  if (drawn.back() != n - 1) drawn.push_back(n - 1);
  auto key = [&](std::size_t k) {
    return projection == Projection::kRZ ? std::hypot(t.x[k], t.y[k]) : t.x[k];
  };
  auto value = [&](std::size_t k) { return projection == Projection::kXY ? t.y[k] : t.z[k]; };

  // Coloured by time: consecutive stretches of the path, each in the colour
  // of its middle time.
  QCPColorGradient gradient = Sequential();
  // The colours run from the first record's time to the last one's, which presumes records in time
  // order.
  const QCPRange times = Finite(t.time.front(), t.time.back());
  const std::size_t stretches =
      std::min<std::size_t>(64, std::max<std::size_t>(1, drawn.size() - 1));
  // Rounded up so that the number of stretches stays within the limit of 64. 1000 drawn records
  // give 16 for each stretch and 63 curves.
  const std::size_t per = (drawn.size() + stretches - 1) / stretches;
  for (std::size_t s = 0; s * per < drawn.size(); ++s) {
    // The last point of a stretch is the first of the next, so the line has no gaps where the
    // colour changes: 0 to 16, then 16 to 32.
    const std::size_t first = s * per, last = std::min(drawn.size() - 1, (s + 1) * per);
    auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
    QVector<double> keys, values;
    for (std::size_t d = first; d <= last; ++d) {
      keys.push_back(key(drawn[d]));
      values.push_back(value(drawn[d]));
    }
    // A QCPCurve joins the points in the order given, which a path that turns back on itself
    // needs; a QCPGraph would sort them by key.
    curve->setData(keys, values);
    const double mid = t.time[drawn[(first + last) / 2]];
    curve->setPen(QPen(QColor::fromRgba(gradient.color(mid, times)), 1.0));
    // A single record makes no line and would be invisible without a marker.
    if (drawn.size() == 1) curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 5));
  }
  AddScale(plot, gradient, times, "time (s)");

  double zmin = INFINITY, zmax = -INFINITY;
  QRectF data;
  for (std::size_t k : drawn) {
    zmin = std::min(zmin, t.z[k]);
    zmax = std::max(zmax, t.z[k]);
    // The tiny size matters: QRectF ignores a rectangle of zero width and height when uniting, so
    // bare points would not widen the box.
    data = data.united(QRectF(key(k), value(k), 1e-9, 1e-9));
  }
  // Comes before the wall, because VesselWall below reads its heights from the y axis range set
  // here.
  SetBox(plot, VesselBox(projection == Projection::kRZ, projection != Projection::kXY, data));
  if (projection == Projection::kXY) {
    // The wall at the lowest and highest tracer heights.
    WallCircles(plot, zmin, zmax);
  } else {
    VesselWall(plot, projection == Projection::kXZ, plot.yAxis->range().lower,
               plot.yAxis->range().upper);
  }
}

// Stores no box, so the figure counts as a chart and EqualScales does not start from fixed ranges.
// percent must hold a value for each label.
void DrawHistogram(QCustomPlot& plot, const analysis::HistogramResult& h) {
  Reset(plot);
  Title(plot, QString("Height histogram: %1 samples").arg(h.total));
  // Height upwards, as in the vessel.
  auto* bars = new QCPBars(plot.yAxis, plot.xAxis);
  auto ticker = QSharedPointer<QCPAxisTickerText>(new QCPAxisTickerText);
  double top = 0;
  for (std::size_t k = 0; k < h.labels.size(); ++k) {
    bars->addData(static_cast<double>(k), h.percent[k]);
    top = std::max(top, h.percent[k]);
    // Labels every second class, to save room, and in any case the last: six classes get labels at
    // 0, 2, 4 and 5.
    if (k % 2 == 0 || k + 1 == h.labels.size()) {
      ticker->addTick(static_cast<double>(k), QString::fromStdString(h.labels[k]));
    }
  }
  bars->setWidth(0.8);
  bars->setPen(QPen(QColor(40, 80, 150)));
  bars->setBrush(QColor(70, 120, 200));
  plot.yAxis->setTicker(ticker);
  plot.yAxis->setLabel("height class");
  // Class k is centred on k, so -1 to the class count leaves room around the outermost bars.
  plot.yAxis->setRange(-1, static_cast<double>(h.labels.size()));
  plot.xAxis->setLabel("share of samples (%)");
  // Leaves 8 % of air above the longest bar. If all shares are 0 the axis still gets a range that
  // is not empty.
  plot.xAxis->setRange(0, top > 0 ? top * 1.08 : 1);
}

// Gives both axes the same metres per pixel by widening one of them, so nothing in the box is cut
// off. It reads the axis rect's size in pixels, so the layout must have been updated for the
// current size; before that the rect may be empty and nothing is done.
void EqualScales(QCustomPlot& plot) {
  const QRect r = plot.axisRect()->rect();
  if (r.width() <= 0 || r.height() <= 0) return;
  // From the figure's own box each time, so that calls at several sizes do
  // not widen the ranges one after the other.
  const QVariant box = plot.property(kBoxProperty);
  if (box.isValid()) {
    const QRectF b = box.toRectF();
    plot.xAxis->setRange(b.left(), b.right());
    plot.yAxis->setRange(b.top(), b.bottom());
  }
  const double per_px_x = plot.xAxis->range().size() / r.width();
  const double per_px_y = plot.yAxis->range().size() / r.height();
  // The axis with fewer metres per pixel is the one to widen. A box of 0.1 by 0.3 m on 400 by 600
  // pixels has 0.00025 across and 0.0005 up, so the x range grows to 0.2 m.
  if (per_px_x < per_px_y) {
    plot.xAxis->setScaleRatio(plot.yAxis, 1.0);
  } else {
    plot.yAxis->setScaleRatio(plot.xAxis, 1.0);
  }
  // Heights start at the base and radii at the axis: the widening goes up
  // and outwards only.
  if (box.isValid()) {
    const QRectF b = box.toRectF();
    for (auto [axis, low] : {std::pair{plot.xAxis, b.left()}, std::pair{plot.yAxis, b.top()}}) {
      // setScaleRatio widens around the centre, so a radius range of 0 to 0.1 m becomes -0.05 to
      // 0.15. Shifting it back gives 0 to 0.2 with the same length, which leaves the scales equal.
      // Axes whose box begins below zero stay centred.
      if (low >= 0 && axis->range().lower < low) axis->setRange(low, low + axis->range().size());
    }
  }
}

namespace {

// Lays the plot out at size (as a picture of that size is drawn) and makes
// its scales equal there; the caller puts the plot back.
void LayOutAt(QCustomPlot& plot, QSize size) {
  // Changes the plot's viewport and ranges, so the caller has to keep the old viewport to return
  // to.
  plot.setViewport(QRect(QPoint(0, 0), size));
  for (auto phase :
       {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins, QCPLayoutElement::upLayout})
    plot.plotLayout()->update(phase);
  // Needs the axis rect's new size in pixels, which is known only after the three layout phases
  // above have run in this order.
  EqualScales(plot);
  // Tick labels may change width with the ranges: once more at the new ranges.
  for (auto phase :
       {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins, QCPLayoutElement::upLayout})
    plot.plotLayout()->update(phase);
  EqualScales(plot);
}

}  // namespace

// Lists the figures the results have data for, plane by plane. Quantities are tested one at a
// time, so a plane may contribute anything from no figure to four.
std::vector<Figure> ResultFigures(std::shared_ptr<const analysis::ResultSet> r,
                                  Colouring colouring) {
  std::vector<Figure> figures;
  for (Plane p : {Plane::kRZ, Plane::kXZ, Plane::kYZ, Plane::kXY}) {
    // Points into the result set. The callbacks capture r next to it, and that copy keeps the
    // plane alive; without it the pointer could dangle by the time the figure is drawn.
    const PlaneResult* plane = &r->plane(p);
    const std::string name = analysis::PlaneName(p);
    const QSize size = p == Plane::kXY   ? QSize(620, 560)
                       : p == Plane::kRZ ? QSize(420, 760)
                                         : QSize(520, 760);
    if (plane->has_means()) {
      figures.push_back({name + " velocity", size, [r, plane, colouring](QCustomPlot& plot) {
                           DrawVelocity(plot, *plane, colouring);
                         }});
    }
    if (plane->has_occupancy()) {
      figures.push_back({name + " occupancy", size, [r, plane](QCustomPlot& plot) {
                           DrawMap(plot, *plane, MapQuantity::kOccupancy);
                         }});
    }
    if (plane->has_deviations()) {
      for (MapQuantity q : {MapQuantity::kDeviationFirst, MapQuantity::kDeviationSecond}) {
        const char* axis = q == MapQuantity::kDeviationFirst ? analysis::FirstAxisName(p)
                                                             : analysis::SecondAxisName(p);
        figures.push_back({name + " deviation v" + axis, size,
                           [r, plane, q](QCustomPlot& plot) { DrawMap(plot, *plane, q); }});
      }
    }
  }
  if (r->histogram.found) {
    figures.push_back({"height histogram", QSize(620, 720),
                       [r](QCustomPlot& plot) { DrawHistogram(plot, r->histogram); }, false});
  }
  return figures;
}

namespace {

// The flow grid's statistic drawn as a map, its label and colours.
MapLayer FlowLayer(const flow::FlowGrid& g, FlowQuantity q) {
  MapLayer layer;
  // Starts as NaN, so cells without samples are skipped below and stay blank in the time share as
  // well, instead of showing as zero.
  layer.values.assign(g.cells.size(), NAN);
  for (std::size_t k = 0; k < g.cells.size(); ++k) {
    const flow::FlowCell& c = g.cells[k];
    if (c.samples == 0) continue;
    switch (q) {
      case FlowQuantity::kSpeed:
        // Leaves out the tangential mean, mean[1], to agree with the label and with the arrows,
        // which show vr and vz alone.
        layer.values[k] = std::hypot(c.mean[0], c.mean[2]);
        break;
      case FlowQuantity::kKineticEnergy:
        layer.values[k] = c.k;
        break;
      case FlowQuantity::kTimeShare:
        layer.values[k] = c.time_share;
        break;
    }
  }
  layer.gradient = Sequential();
  layer.range = Finite(0, MaxOf(layer.values, false));
  layer.label = q == FlowQuantity::kSpeed ? QString("mean r-z speed (m/s)")
                : q == FlowQuantity::kKineticEnergy
                    ? QString("turbulent kinetic energy (m\u00b2/s\u00b2)")
                    : QString("time share (% of the run)");
  return layer;
}

}  // namespace

// Draws sector 0 only, while the colour range comes from all cells, so it suits a grid with a
// single sector. Map, blank cells and arrows follow the same rules as in DrawVelocity.
void DrawFlowGrid(QCustomPlot& plot, const flow::FlowGrid& g, FlowQuantity q) {
  Reset(plot);
  const char* what = q == FlowQuantity::kSpeed           ? "mean velocity (vr, vz)"
                     : q == FlowQuantity::kKineticEnergy ? "turbulent kinetic energy"
                                                         : "time share";
  Title(plot, QString("Flow, r-z: %1\n(full rate, cells of %2 mm)").arg(what).arg(g.cell * 1000));
  plot.xAxis->setLabel(Axis("r"));
  plot.yAxis->setLabel(Axis("z"));
  const MapLayer layer = FlowLayer(g, q);
  QRectF cells;
  for (int iz = 0; iz < g.nz; ++iz) {
    for (int ir = 0; ir < g.nr; ++ir) {
      if (std::isnan(layer.values[g.Index(ir, 0, iz)])) continue;
      cells = cells.united(QRectF(ir * g.cell, iz * g.cell, g.cell, g.cell));
    }
  }
  SetBox(plot, VesselBox(true, true, cells));
  VesselWall(plot, false, plot.yAxis->range().lower, plot.yAxis->range().upper);
  if (!AnyValue(layer.values)) {
    Note(plot, "no cell with statistics");
    return;
  }
  auto* map = new QCPColorMap(plot.xAxis, plot.yAxis);
  map->data()->setSize(g.nr, g.nz);
  // Cell centres again, as QCPColorMap expects, so the outermost cells are drawn at full size.
  map->data()->setRange(QCPRange(g.RCentre(0), g.RCentre(g.nr - 1)),
                        QCPRange(g.ZCentre(0), g.ZCentre(g.nz - 1)));
  for (int iz = 0; iz < g.nz; ++iz) {
    for (int ir = 0; ir < g.nr; ++ir) {
      const double v = layer.values[g.Index(ir, 0, iz)];
      map->data()->setCell(ir, iz, std::isnan(v) ? layer.range.lower : v);
      if (std::isnan(v)) map->data()->setAlpha(ir, iz, 0);  // no value: blank, not zero
    }
  }
  map->setInterpolate(false);
  map->setGradient(layer.gradient);
  map->setColorScale(AddScale(plot, layer.gradient, layer.range, layer.label));
  map->setDataRange(layer.range);
  // Arrows belong to the speed map alone. There the layer's values are the speeds themselves, so
  // their maximum also scales the arrows.
  if (q != FlowQuantity::kSpeed) return;

  // Arrows of (vr, vz), the longest one cell long (every second cell along
  // an axis of more than 40 cells), as on the documented velocity maps.
  const double max_speed = MaxOf(layer.values, false);
  // Cells at rest everywhere would make the arrow length a division by zero.
  if (!(max_speed > 0)) return;
  const int sr = g.nr > 40 ? 2 : 1, sz = g.nz > 40 ? 2 : 1;
  const double longest = 0.95 * g.cell * std::min(sr, sz);
  const QPen pen(Qt::black, 1.0);
  for (int iz = 0; iz < g.nz; iz += sz) {
    for (int ir = 0; ir < g.nr; ir += sr) {
      const flow::FlowCell& c = g.cells[g.Index(ir, 0, iz)];
      const double vr = c.mean[0], vz = c.mean[2], s = std::hypot(vr, vz);
      if (std::isnan(s) || s <= 0) continue;
      // Length in proportion to speed, centred on the cell: the fastest cell gets the full longest
      // length and one at a third of its speed a third of it.
      const double half = 0.5 * longest * s / max_speed;
      auto* arrow = new QCPItemLine(&plot);
      arrow->setPen(pen);
      arrow->start->setCoords(g.RCentre(ir) - half * vr / s, g.ZCentre(iz) - half * vz / s);
      arrow->end->setCoords(g.RCentre(ir) + half * vr / s, g.ZCentre(iz) + half * vz / s);
      arrow->setHead(QCPLineEnding(QCPLineEnding::esSpikeArrow, 4, 5));
    }
  }
}

// Draws the histogram of circulation times as it was binned beforehand. The title gives the count,
// and the mean and median only when both are finite.
void DrawCirculation(QCustomPlot& plot, const flow::Lagrangian& L) {
  Reset(plot);
  QString title = QString("Circulation times: %1").arg(L.circulation.size());
  if (std::isfinite(L.mean) && std::isfinite(L.median)) {
    title += QString(", mean %1 s, median %2 s").arg(L.mean, 0, 'g', 3).arg(L.median, 0, 'g', 3);
  }
  title += QString("\n(upward crossings of z = %1 m)").arg(L.plane_height, 0, 'g', 3);
  Title(plot, title);
  plot.xAxis->setLabel("circulation time (s)");
  plot.yAxis->setLabel("circulations");
  // Written with a negation so that a NaN bin width ends here as well as a zero one. The fixed
  // ranges give the note an ordinary empty frame.
  if (L.histogram.empty() || !(L.bin_width > 0)) {
    Note(plot, "fewer than two upward crossings");
    plot.xAxis->setRange(0, 1);
    plot.yAxis->setRange(0, 1);
    return;
  }
  auto* bars = new QCPBars(plot.xAxis, plot.yAxis);
  long top = 0;
  for (std::size_t b = 0; b < L.histogram.size(); ++b) {
    // Bars are placed by their centre: with bins of 0.5 s the first stands at 0.25 and the second
    // at 0.75. The axis then ends at the last bin's upper edge.
    bars->addData((b + 0.5) * L.bin_width, static_cast<double>(L.histogram[b]));
    top = std::max(top, L.histogram[b]);
  }
  bars->setWidth(0.9 * L.bin_width);
  bars->setPen(QPen(QColor(40, 80, 150)));
  bars->setBrush(QColor(70, 120, 200));
  plot.xAxis->setRange(0, L.histogram.size() * L.bin_width);
  plot.yAxis->setRange(0, top > 0 ? top * 1.08 : 1);
}

std::vector<Figure> FlowFigures(std::shared_ptr<const flow::FlowFolder> f) {
  // Points into f, which the callbacks capture as well so that the grid outlives this call.
  const flow::FlowGrid* g = &f->rz;
  std::vector<Figure> figures = {
      {"flow r-z velocity", QSize(460, 760),
       [f, g](QCustomPlot& plot) { DrawFlowGrid(plot, *g, FlowQuantity::kSpeed); }},
      {"flow r-z turbulent kinetic energy", QSize(460, 760),
       [f, g](QCustomPlot& plot) { DrawFlowGrid(plot, *g, FlowQuantity::kKineticEnergy); }},
      {"flow r-z time share", QSize(460, 760),
       [f, g](QCustomPlot& plot) { DrawFlowGrid(plot, *g, FlowQuantity::kTimeShare); }},
  };
  // The three maps are listed without a test, the circulation figure only if its data was found.
  if (f->has_lagrangian) {
    figures.push_back({"circulation times", QSize(620, 460),
                       [f](QCustomPlot& plot) { DrawCirculation(plot, f->lagrangian); }, false});
  }
  return figures;
}

// The prefix is joined to the names as it is, so any space or separator must be part of it.
std::vector<Figure> TrajectoryFigures(std::shared_ptr<const analysis::Trajectory> t,
                                      const std::string& prefix) {
  return {
      {prefix + "x-y", QSize(620, 560),
       [t](QCustomPlot& plot) { DrawTrajectory(plot, *t, Projection::kXY); }},
      {prefix + "x-z", QSize(520, 760),
       [t](QCustomPlot& plot) { DrawTrajectory(plot, *t, Projection::kXZ); }},
      {prefix + "r-z", QSize(460, 760),
       [t](QCustomPlot& plot) { DrawTrajectory(plot, *t, Projection::kRZ); }},
  };
}

void SavePicture(QCustomPlot& plot, const std::string& path, const std::string& format, QSize size,
                 double scale) {
  namespace fs = std::filesystem;
  // Written beside the final name and renamed, so a failed save leaves no
  // half picture under the real name.
  const std::string temp = path + ".part";
  // Same folder as the final file, so the rename at the end stays within one file system.
  const QString qtemp = QString::fromStdString(temp);
  // A spatial figure keeps a metre as long across as up in the picture too.
  if (format != "png" && format != "pdf" && format != "svg")
    ThrowFileError(path, "unknown picture format \"" + format + "\" (png, svg or pdf)");
  // Charts have no stored box and are drawn with the ranges they have; only spatial figures are
  // laid out again for the picture's size.
  const bool spatial = plot.property(kBoxProperty).isValid();
  // Kept from before LayOutAt changes it, so that the plot on screen can be put back afterwards.
  const QRect viewport = plot.viewport();
  // Fits the ranges to the picture's shape, which may differ from the widget's. As EqualScales
  // starts from the stored box, the picture shows the whole figure and not a zoomed section.
  if (spatial) LayOutAt(plot, size);
  bool ok = false;
  if (format == "png") {
    // scale enlarges the PNG's pixels only; the two vector formats ignore it.
    ok = plot.savePng(qtemp, size.width(), size.height(), scale, -1, -1, QCP::ruDotsPerInch);
  } else if (format == "pdf") {
    ok = plot.savePdf(qtemp, size.width(), size.height());
  } else if (format == "svg") {
    QSvgGenerator svg;
    svg.setFileName(qtemp);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    QCPPainter painter;
    ok = painter.begin(&svg);
    if (ok) {
      plot.toPainter(&painter, size.width(), size.height());
      // The SVG must be finished before its size is looked at below, and a failure here counts as
      // a failed save.
      ok = painter.end();
    }
  } else {
    ThrowFileError(path, "unknown picture format \"" + format + "\" (png, svg or pdf)");
  }
  if (spatial) {
    // Runs before the result is examined, so the plot is put back even when the save failed and an
    // error is thrown. The ranges return to the figure's box, fitted to the widget.
    LayOutAt(plot, viewport.size());
    plot.replot();
  }
  std::error_code ec;
  // A writer that reports success but leaves no file or an empty one counts as failed, and
  // whatever it left is removed before the error is thrown.
  if (!ok || !fs::exists(temp, ec) || fs::file_size(temp, ec) == 0) {
    fs::remove(temp, ec);
    ThrowFileError(path, "the picture could not be written");
  }
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    ThrowFileError(path, "the picture could not be put in place: " + ec.message());
  }
}

}  // namespace rpt::figures
