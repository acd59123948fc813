/*
 * Draws what is stored under one path: a flow folder, an analysis results folder, or a coordinate
 * file with its trajectory. Open reads the files and, on success, hands the data to Rebuild, which
 * turns it into a list of named figures; ShowFigure then draws the chosen one on a shared 2-D
 * plot. List rows and figures_ share their indexes, and a trajectory gets one further row, past
 * the end of figures_, for the 3-D path. That graph is filled by ShowPath3D during Rebuild, so
 * choosing its row just switches the page. Resizing or showing the window draws the current row
 * again, because equal axis scales depend on the plot's size.
 */
#include "gui/results_viewer.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QtDataVisualization/Q3DScatter>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "gui/fitting_text.h"
#include "gui/graph_view.h"
#include "gui/panel_window.h"
#include "gui/window_util.h"
#include "montecarlo/constants.h"
#include "reconstruction/likelihood_run.h"
#include "util/error.h"
#include "util/provenance.h"

namespace gui {

namespace {
constexpr const char* kPath3D = "3-D path";
// Above this many records the 3-D path is thinned by a whole-number stride.
constexpr std::size_t kMax3DPoints = 20000;
}  // namespace

// The width holds a label such as "0000.0 s" beside the bar: the labels start at x = 25, so the
// extra 34 pixels leave 9 to spare in this font.
TimeScale::TimeScale(QWidget* parent) : QWidget(parent) {
  setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000.0 s")) + 34);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

// The times are the ends of the scale; update() queues a repaint, so the labels change once
// control is back in the event loop.
void TimeScale::SetTimes(double first, double last) {
  first_ = first;
  last_ = last;
  update();
}

void TimeScale::paintEvent(QPaintEvent*) {
  // A vertical bar from the first record's time (bottom) to the last (top),
  // in the colours of the path, with its ends and middle marked.
  QPainter painter(this);
  const int line = fontMetrics().lineSpacing();
  // Two text lines stay free above and below, for the caption and for the end labels, which are
  // centred on the bar's ends. With a height of 400 and lines of 15 the bar starts at 30 and is
  // 340 high. The minimum of 10 keeps a very low widget from giving a negative height.
  const QRect bar(6, 2 * line, 16, std::max(10, height() - 4 * line));
  for (int y = 0; y < bar.height(); ++y) {
    // Screen y grows downwards while time grows upwards, hence the 1.0 minus: in a bar 340 high, y
    // = 0 gets the colour of 1.0 (last) and y = 339 that of 0.0 (first).
    painter.setPen(rpt::figures::TimeColour(1.0 - double(y) / std::max(1, bar.height() - 1)));
    painter.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
  }
  painter.setPen(palette().color(QPalette::WindowText));
  // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so it is shrunk to
  // stay on the bar.
  painter.drawRect(bar.adjusted(0, 0, -1, -1));
  painter.drawText(QRect(0, 0, width(), line), Qt::AlignLeft, QStringLiteral("time (s)"));
  const int x = bar.right() + 4;
  auto mark = [&](double fraction) {
    // The fraction counts from the bottom, as the times do. For times 10 to 20 the fraction 0.5 is
    // labelled 15.0.
    const int y = bar.bottom() - static_cast<int>(fraction * bar.height());
    painter.drawLine(bar.right(), y, bar.right() + 3, y);
    painter.drawText(QRect(x, y - line / 2, width() - x, line), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(first_ + fraction * (last_ - first_), 'f', 1));
  };
  for (double f : {0.0, 0.5, 1.0}) mark(f);
}

// Creates every widget before the signals are connected at the end, since the slots use the list,
// the stack and the status text together. The widgets are held by raw pointers and belong to their
// Qt parents once they are put into the bar, the splitter or the stack.
ResultsViewer::ResultsViewer(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Results viewer");
  // Closing just hides the window: QtBackend keeps the viewer in a unique_ptr and shows it again,
  // so Qt must not delete it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Opens within the screen at any scale; Ctrl+W and Esc close it.
  resize(FitToScreen(this, QSize(1100, 720)));
  AddWindowKeys(this, true, [] { QuitStation(); });

  auto* bar = addToolBar("Results");
  bar->setMovable(false);
  QAction* open_file = bar->addAction("Open coordinate file...");
  open_file->setToolTip("Show the trajectory of a coordinate file");
  QAction* open_folder = bar->addAction("Open results folder...");
  open_folder->setToolTip("Show the maps and the histogram of an analysis results folder");
  QAction* refresh = bar->addAction("Refresh");
  refresh->setShortcut(QKeySequence::Refresh);
  refresh->setToolTip("Read the files again (after a new run)");
  bar->addSeparator();
  bar->addWidget(new QLabel(" Velocity colour: "));
  colouring_ = new QComboBox;
  // The order matters: Rebuild casts the chosen index straight to rpt::figures::Colouring.
  colouring_->addItems({"speed", "first component", "second component"});
  colouring_->setToolTip("Colour of the velocity maps: in-plane speed, or one mean component");
  bar->addWidget(colouring_);
  bar->addSeparator();
  QAction* save = bar->addAction("Save picture...");
  save->setShortcut(QKeySequence::Save);
  save->setToolTip("Save the figure shown as PNG, SVG or PDF");

  list_ = new QListWidget;
  list_->setMinimumWidth(170);
  stack_ = new QStackedWidget;
  plot_ = new QCustomPlot;
  stack_->addWidget(plot_);
  // path3d_ is set in both branches, to the graph's holder or to a label, so the stack has its
  // second page either way. Code that touches the graph must test scatter_ for null.
  if (GraphView::OpenGLAvailable()) {
    scatter_ = new Q3DScatter;
    scatter_->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
    scatter_->activeTheme()->setType(Q3DTheme::ThemeQt);
    // Labels are drawn in the scene and scaled with it: a large font on no
    // background keeps them readable.
    scatter_->activeTheme()->setLabelBackgroundEnabled(false);
    QFont font = scatter_->activeTheme()->font();
    font.setPointSize(40);
    scatter_->activeTheme()->setFont(font);
    scatter_->scene()->activeCamera()->setCameraPreset(Q3DCamera::CameraPresetIsometricRight);
    // The graph's vertical axis is the vessel's z.
    const char* titles[3] = {"x (m)", "z (m)", "y (m)"};
    // Paired with the titles by index. Points follow the same order, x, z, y, wherever ShowPath3D
    // builds them; changing one without the other would mislabel the axes.
    QValue3DAxis* axes[3] = {scatter_->axisX(), scatter_->axisY(), scatter_->axisZ()};
    for (int i = 0; i < 3; ++i) {
      axes[i]->setTitle(titles[i]);
      axes[i]->setTitleVisible(true);
      axes[i]->setLabelFormat("%.2f");
      axes[i]->setSegmentCount(3);
    }
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    // The graph is a window of its own, not a widget, so it needs a container to sit in a layout.
    // The stretch of 1 gives it the width the time scale leaves.
    row->addWidget(QWidget::createWindowContainer(scatter_), 1);
    time_scale_ = new TimeScale;
    row->addWidget(time_scale_);
    path3d_ = holder;
  } else {
    auto* label = new QLabel("No OpenGL here: the 3-D path cannot be drawn.");
    label->setAlignment(Qt::AlignCenter);
    path3d_ = label;
  }
  stack_->addWidget(path3d_);

  auto* split = new QSplitter;
  split->addWidget(list_);
  split->addWidget(stack_);
  split->setStretchFactor(1, 1);
  setCentralWidget(split);
  // Names long paths: wraps or elides, never widens the window.
  status_ = new FittingText(nullptr, 2);
  statusBar()->addWidget(status_, 1);
  status_->setText("Open a coordinate file or a results folder.");

  connect(open_file, &QAction::triggered, this, &ResultsViewer::ChooseFile);
  connect(open_folder, &QAction::triggered, this, &ResultsViewer::ChooseFolder);
  connect(refresh, &QAction::triggered, this, &ResultsViewer::Refresh);
  connect(save, &QAction::triggered, this, &ResultsViewer::ChooseSave);
  connect(list_, &QListWidget::currentRowChanged, this, &ResultsViewer::ShowFigure);
  // The colouring applies to the maps of a results folder. They are made again from the data in
  // memory, without reading the files.
  connect(colouring_, &QComboBox::currentIndexChanged, this, [this] {
    if (results_) Rebuild();
  });
}

ResultsViewer::~ResultsViewer() = default;

// Loads into locals and replaces the members after everything has been read. A failed load
// therefore leaves the previous path and figures in place, puts the reason in the status line and
// returns false.
bool ResultsViewer::Open(const std::string& path) {
  namespace fs = std::filesystem;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::string error;
  std::shared_ptr<const rpt::analysis::ResultSet> results;
  std::shared_ptr<const rpt::analysis::Trajectory> trajectory;
  std::shared_ptr<const rpt::flow::FlowFolder> flow;
  std::shared_ptr<const std::vector<rpt::reconstruction::SigmaPoint>> sigma;
  QString sigma_note;
  try {
    std::error_code ec;
    // The flow test must come first, or a flow folder would be read as analysis results. With the
    // error code is_directory does not throw, so a path that does not exist falls through to the
    // coordinate file branch.
    if (fs::is_directory(path, ec) && rpt::flow::IsFlowFolder(path)) {
      flow = std::make_shared<rpt::flow::FlowFolder>(rpt::flow::LoadFlowFolder(path));
    } else if (fs::is_directory(path, ec)) {
      results = std::make_shared<rpt::analysis::ResultSet>(rpt::analysis::LoadResults(path));
    } else {
      trajectory = std::make_shared<rpt::analysis::Trajectory>(rpt::analysis::LoadTrajectory(path));
      const std::string companion = rpt::reconstruction::UncertaintyFileName(path);
      if (fs::is_regular_file(companion, ec)) {
        const QString name = QString::fromStdString(fs::path(companion).filename().string());
        // The uncertainty file is an extra. Its own try keeps a damaged one from failing the whole
        // load: the trajectory is still shown, with a note instead of the bars.
        try {
          auto read = std::make_shared<std::vector<rpt::reconstruction::SigmaPoint>>(
              rpt::reconstruction::ReadUncertaintyFile(companion));
          // Deviations belong to records by index alone, so a different count means they cannot be
          // matched.
          if (read->size() == trajectory->size()) {
            sigma = read;
            sigma_note = QString(" Error bars: 1\u03c3 from \"%1\".").arg(name);
          } else {
            sigma_note = QString(" \"%1\" has %2 records, the coordinate file %3: no error bars.")
                             .arg(name)
                             .arg(read->size())
                             .arg(trajectory->size());
          }
        } catch (const std::exception& e) {
          sigma_note = QString(" No error bars: %1").arg(QString::fromStdString(e.what()));
        }
      }
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  QApplication::restoreOverrideCursor();
  if (!error.empty()) {
    status_->setText(QString::fromStdString(error));
    return false;
  }
  // One of results, trajectory and flow is set here and the others are null. Assigning all of them
  // clears the kind shown before, which the chain of tests in Rebuild relies on.
  path_ = path;
  results_ = results;
  trajectory_ = trajectory;
  flow_ = flow;
  sigma_ = sigma;
  sigma_note_ = sigma_note;
  setWindowTitle(QString("Results viewer - %1").arg(QString::fromStdString(path)));
  Rebuild();
  return true;
}

// path_ is the last path that opened successfully, so a failed attempt at another one does not
// change what is read again.
void ResultsViewer::Refresh() {
  if (!path_.empty()) Open(path_);
}

namespace {

// What the result's provenance sidecar says, for the status line; nothing
// when it has none (results from before sidecars, or copied without one).
QString MadeBy(const std::string& result) {
  const std::string made_by = rpt::DescribeProvenance(result);
  return made_by.empty() ? QString() : " Made by: " + QString::fromStdString(made_by) + ".";
}

}  // namespace

// Remakes the figures, the status text and the list from the loaded data, and keeps the same
// figure chosen if the new list has one of that name.
void ResultsViewer::Rebuild() {
  // The text is copied now because clear() below deletes the item.
  const QString shown = list_->currentItem() ? list_->currentItem()->text() : QString();
  if (results_) {
    const auto colouring = static_cast<rpt::figures::Colouring>(colouring_->currentIndex());
    figures_ = rpt::figures::ResultFigures(results_, colouring);
    QString text = QString("%1 figures from \"%2\".")
                       .arg(figures_.size())
                       .arg(QString::fromStdString(results_->folder));
    if (!results_->missing.empty()) {
      QStringList missing;
      for (const auto& m : results_->missing) missing << QString::fromStdString(m);
      text += " Missing: " + missing.join(", ") + ".";
    }
    status_->setText(text + MadeBy(results_->folder + "/analysis"));
  } else if (flow_) {
    figures_ = rpt::figures::FlowFigures(flow_);
    QString text = QString("%1 figures from the flow folder \"%2\" (full-rate velocities).")
                       .arg(figures_.size())
                       .arg(QString::fromStdString(flow_->folder));
    if (!flow_->has_lagrangian) text += " No \"lagrangian.csv\": no circulation times.";
    status_->setText(text + MadeBy(rpt::flow::FlowSetPath(flow_->folder)));
  } else if (trajectory_) {
    figures_ = rpt::figures::TrajectoryFigures(trajectory_, "");
    QString text = QString("%1 records from \"%2\".")
                       .arg(trajectory_->size())
                       .arg(QString::fromStdString(trajectory_->path));
    if (trajectory_->size() > rpt::figures::kMaxDrawnPoints) {
      text += QString(" Drawn thinned to about %1 points; the file is unchanged.")
                  .arg(rpt::figures::kMaxDrawnPoints);
    }
    status_->setText(text + sigma_note_ + MadeBy(trajectory_->path));
  } else {
    figures_.clear();
  }
  // Clearing and filling the list moves its current row, which would call ShowFigure on a
  // half-filled list. The block lasts to the end of the method, hence the direct call to
  // ShowFigure there.
  QSignalBlocker block(list_);
  list_->clear();
  for (const auto& f : figures_) list_->addItem(QString::fromStdString(f.name));
  if (trajectory_) {
    // Must follow the figures: its row is then figures_.size(), which ShowFigure takes to mean the
    // 3-D page.
    list_->addItem(kPath3D);
    ShowPath3D();
  }
  const auto same = list_->findItems(shown, Qt::MatchExactly);
  // Without a match the first row is chosen. If the list is empty, ShowFigure finds row 0 out of
  // range and returns.
  const int row = same.isEmpty() ? 0 : list_->row(same.front());
  list_->setCurrentRow(row);
  ShowFigure(row);
}

// Called by the list's signal, by Rebuild and by the timers of the resize and show events. The row
// can be -1 when nothing is chosen.
void ResultsViewer::ShowFigure(int row) {
  if (row < 0 || row >= list_->count()) return;
  if (list_->currentRow() != row) {
    // Without the block the new current row would signal back into this method and draw the figure
    // twice.
    QSignalBlocker block(list_);
    list_->setCurrentRow(row);
  }
  if (row >= static_cast<int>(figures_.size())) {
    stack_->setCurrentWidget(path3d_);
    return;
  }
  stack_->setCurrentWidget(plot_);
  figures_[row].draw(*plot_);
  // Reset here because AddErrorBars can return before setting the count.
  error_bars_ = 0;
  if (trajectory_ && sigma_) AddErrorBars(figures_[row].name);
  plot_->replot();
  // The first replot lays out the axes, EqualScales then adjusts their ranges to that layout, and
  // the second replot shows the result. A hidden plot is left for showEvent, which draws the
  // figure again.
  if (figures_[row].lengths_on_both_axes && plot_->isVisible()) {
    rpt::figures::EqualScales(*plot_);
    plot_->replot();
  }
}

// Fills the 3-D graph anew: the old series are removed, then the vessel, the axis ranges and the
// coloured path are set.
void ResultsViewer::ShowPath3D() {
  if (scatter_ == nullptr || !trajectory_) return;
  for (auto* s : scatter_->seriesList()) scatter_->removeSeries(s);
  const auto& t = *trajectory_;
  const std::size_t n = t.size();
  // An empty trajectory leaves an empty graph; time.front() below needs at least one record.
  if (n == 0) return;
  // Rounded up so that the limit holds: 45000 records give (45000 + 19999) / 20000 = 3, which
  // draws 15000 points. Rounding down would give 2 and 22500 points.
  const std::size_t stride = n > kMax3DPoints ? (n + kMax3DPoints - 1) / kMax3DPoints : 1;
  // The vessel: its inner wall at the base, half way and at the top, and
  // eight lines up the cone, in light grey dots.
  const double tangent = std::tan(rpt::montecarlo::kConeHalfAngle);
  const double top = rpt::montecarlo::kGridLevels * 0.005;
  // The wall is a cone: its radius is the base radius at z = 0 and grows in proportion to the
  // height.
  auto wall = [&](double z) { return rpt::montecarlo::kInnerBaseRadius + z * tangent; };
  auto* outline = new QScatterDataArray;
  for (double z : {0.0, top / 2, top}) {
    // Each ring has 90 dots, one every 4 degrees.
    for (int a = 0; a < 90; ++a) {
      const double phi = a * 2 * M_PI / 90;
      outline->append(QScatterDataItem(
          QVector3D(float(wall(z) * std::cos(phi)), float(z), float(wall(z) * std::sin(phi)))));
    }
  }
  for (int a = 0; a < 8; ++a) {
    const double phi = a * 2 * M_PI / 8;
    // Both ends are included, so a line has 31 dots and k = 15 lies at half height.
    for (int k = 0; k <= 30; ++k) {
      const double z = top * k / 30;
      outline->append(QScatterDataItem(
          QVector3D(float(wall(z) * std::cos(phi)), float(z), float(wall(z) * std::sin(phi)))));
    }
  }
  auto* vessel = new QScatter3DSeries;
  // The proxy takes ownership of the array, so it is not deleted here.
  vessel->dataProxy()->resetArray(outline);
  vessel->setItemSize(0.02f);
  vessel->setMesh(QAbstract3DSeries::MeshPoint);
  vessel->setBaseColor(QColor(150, 150, 165));
  vessel->setName("vessel wall");
  scatter_->addSeries(vessel);
  // The vessel sets the ranges; a path outside it widens them.
  double lo[3] = {-wall(top), 0.0, -wall(top)}, hi[3] = {wall(top), top, wall(top)};
  for (std::size_t k = 0; k < n; k += stride) {
    // In the order of the graph's axes, with z second, to match lo and hi.
    const double v[3] = {t.x[k], t.z[k], t.y[k]};
    for (int i = 0; i < 3; ++i) {
      // An infinite coordinate would otherwise become the end of an axis.
      if (!std::isfinite(v[i])) continue;
      lo[i] = std::min(lo[i], v[i]);
      hi[i] = std::max(hi[i], v[i]);
    }
  }
  scatter_->axisX()->setRange(float(lo[0]), float(hi[0]));
  scatter_->axisY()->setRange(float(lo[1]), float(hi[1]));
  scatter_->axisZ()->setRange(float(lo[2]), float(hi[2]));
  // Metres alike on the three axes.
  scatter_->setAspectRatio(
      (hi[1] - lo[1]) > 0 ? std::max(hi[0] - lo[0], hi[2] - lo[2]) / (hi[1] - lo[1]) : 1.0);
  scatter_->setHorizontalAspectRatio(1.0);
  // Coloured by time, on the same scale as the projections: consecutive
  // stretches, each its own series in the colour of its middle time.
  constexpr int kStretches = 16;
  std::vector<QScatterDataArray*> data(kStretches);
  for (auto*& d : data) d = new QScatterDataArray;
  for (std::size_t k = 0; k < n; k += stride) {
    // Stretches are equal in records, not in time: of 1000 records, number 500 falls in stretch 16
    // * 500 / 1000 = 8 and number 999 in 15.
    const int s = std::min<int>(kStretches - 1, static_cast<int>(kStretches * k / n));
    data[s]->append(QScatterDataItem(QVector3D(t.x[k], t.z[k], t.y[k])));
  }
  // The lower limit keeps the division below defined when there is one record or all times are
  // equal.
  const double first = t.time.front(), span = std::max(t.time.back() - first, 1e-9);
  for (int s = 0; s < kStretches; ++s) {
    auto* series = new QScatter3DSeries;
    series->dataProxy()->resetArray(data[s]);
    series->setItemSize(0.04f);
    series->setMesh(QAbstract3DSeries::MeshPoint);
    // The record in the middle of the stretch: with 1000 records, stretch 0 takes 1 * 1000 / 32 =
    // 31 and stretch 15 takes 31 * 1000 / 32 = 968. Its time as a fraction of the span picks the
    // colour, as on the time scale.
    const double mid = t.time[std::min(n - 1, (2 * s + 1) * n / (2 * kStretches))];
    series->setBaseColor(rpt::figures::TimeColour((mid - first) / span));
    scatter_->addSeries(series);
  }
  if (time_scale_ != nullptr) time_scale_->SetTimes(first, t.time.back());
}

// Adds one-sigma bars in both directions to the figure just drawn. The projection is recognised by
// the figure's name, so these strings must stay equal to the names of the trajectory figures; a
// figure with another name gets no bars.
void ResultsViewer::AddErrorBars(const std::string& figure) {
  enum { kXY, kXZ, kRZ } projection;
  if (figure == "x-y") {
    projection = kXY;
  } else if (figure == "x-z") {
    projection = kXZ;
  } else if (figure == "r-z") {
    projection = kRZ;
  } else {
    return;
  }
  const auto& t = *trajectory_;
  const auto& s = *sigma_;
  const std::size_t n = std::min(t.size(), s.size());
  // Thins the bars by the same rounded-up stride as the 3-D path; the drawn path itself is not
  // affected.
  const std::size_t stride = n > kMaxErrorBars ? (n + kMaxErrorBars - 1) / kMaxErrorBars : 1;
  QVector<double> keys, values, key_errors, value_errors;
  for (std::size_t k = 0; k < n; k += stride) {
    // Skipped before anything is appended, so the four vectors stay aligned by index.
    if (s[k].failed) continue;
    const double sx = s[k].sigma[0], sy = s[k].sigma[1], sz = s[k].sigma[2];
    switch (projection) {
      case kXY:
        keys << t.x[k];
        values << t.y[k];
        key_errors << sx;
        value_errors << sy;
        break;
      case kXZ:
        keys << t.x[k];
        values << t.z[k];
        key_errors << sx;
        value_errors << sz;
        break;
      case kRZ: {
        // The radius's deviation from those of x and y (their correlation left out).
        const double r = std::hypot(t.x[k], t.y[k]);
        keys << r;
        values << t.z[k];
        // First-order propagation: for x = 3, y = 4 with deviations 0.1 and 0.2 it gives
        // hypot(0.3, 0.8) / 5, about 0.17. On the axis r is 0 and the quotient undefined, so the
        // larger of the two deviations stands in.
        key_errors << (r > 0 ? std::hypot(t.x[k] * sx, t.y[k] * sy) / r : std::max(sx, sy));
        value_errors << sz;
        break;
      }
    }
  }
  // With every sampled record failed nothing is added, and the count stays at the 0 set by
  // ShowFigure.
  if (keys.isEmpty()) return;
  // The bars hang on a curve of their own that draws nothing, in file order.
  auto* anchor = new QCPCurve(plot_->xAxis, plot_->yAxis);
  // A curve numbers its points in the order given, whereas a QCPGraph would sort them by key. The
  // error bars find their point by index, so sorting would attach them to the wrong records.
  anchor->setData(keys, values);
  anchor->setLineStyle(QCPCurve::lsNone);
  anchor->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
  anchor->setSelectable(QCP::stNone);
  const QPen pen(QColor(40, 40, 40, 90), 1.0);
  for (auto [type, errors] : {std::pair{QCPErrorBars::etKeyError, &key_errors},
                              std::pair{QCPErrorBars::etValueError, &value_errors}}) {
    // One QCPErrorBars draws one direction, so two of them share the anchor. The plot owns them,
    // as it does the anchor.
    auto* bars = new QCPErrorBars(plot_->xAxis, plot_->yAxis);
    bars->setDataPlottable(anchor);
    bars->setErrorType(type);
    bars->setData(*errors);
    bars->setPen(pen);
    bars->setWhiskerWidth(2);
    bars->setSelectable(QCP::stNone);
  }
  // Counts the records that have bars, not the bar objects.
  error_bars_ = keys.size();
}

// Saves the plot as it is drawn now, error bars included, and passes on the figure's own size
// instead of the window's. The format is the lower-case suffix, so "map.PNG" gives "png". Throws
// when the chosen row is not a plotted figure.
void ResultsViewer::SavePicture(const std::string& path) {
  const int row = list_->currentRow();
  if (row < 0 || row >= static_cast<int>(figures_.size())) {
    throw rpt::Error("choose one of the plotted figures to save (the 3-D path is not saved)");
  }
  std::string format = QFileInfo(QString::fromStdString(path)).suffix().toLower().toStdString();
  rpt::figures::SavePicture(*plot_, path, format, figures_[row].size);
}

void ResultsViewer::ChooseFile() {
  const QString file = QFileDialog::getOpenFileName(this, "Open coordinate file",
                                                    QDir::current().filePath("RPT2 Coordinates"));
  // An empty name means the dialog was cancelled; what is shown then stays.
  if (!file.isEmpty()) Open(file.toStdString());
}

void ResultsViewer::ChooseFolder() {
  const QString folder = QFileDialog::getExistingDirectory(
      this, "Open results folder", QDir::current().filePath("RPT3 Results"));
  if (!folder.isEmpty()) Open(folder.toStdString());
}

void ResultsViewer::ChooseSave() {
  const int row = list_->currentRow();
  // The same test as in SavePicture, made before the dialog so that the operator is not asked for
  // a name in vain.
  if (row < 0 || row >= static_cast<int>(figures_.size())) {
    status_->setText("Choose one of the plotted figures to save (the 3-D path is not saved).");
    return;
  }
  const QString suggested =
      QDir::current().filePath(QString::fromStdString(figures_[row].name) + ".png");
  AskAndSavePicture(
      this, suggested, [this](const std::string& path) { SavePicture(path); },
      [this](const QString& text) { status_->setText(text); });
}

// Draws the figure again at the new size, since equal scales worked out for the old size no longer
// hold. The zero timer runs from the event loop, and having this as its context drops it if the
// viewer is destroyed first.
void ResultsViewer::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // After the layout has given the plot its new size.
  QTimer::singleShot(0, this, [this] { ShowFigure(list_->currentRow()); });
}

// Open may have run while the window was hidden, as in QtBackend::ShowResults, when ShowFigure
// skips the equal scales. Drawing again here applies them.
void ResultsViewer::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  QTimer::singleShot(0, this, [this] { ShowFigure(list_->currentRow()); });
}

// Read from the list, so for a trajectory the 3-D path comes last even though it has no entry in
// figures_.
QStringList ResultsViewer::FigureNames() const {
  QStringList names;
  for (int k = 0; k < list_->count(); ++k) names << list_->item(k)->text();
  return names;
}

QString ResultsViewer::StatusText() const { return status_->text(); }

}  // namespace gui
