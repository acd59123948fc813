#include "gui/graph_view.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScatter>
#include <QtDataVisualization/Q3DTheme>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QScatterDataProxy>
#include <QtDataVisualization/QValue3DAxis>
#include <algorithm>

#include "platform/activex.h"
#include "platform/userint.h"

namespace gui {

namespace {

// Sends the wheel to the panel behind a 3-D view that has not the focus.
class PanelWheel : public QObject {
 public:
  explicit PanelWheel(QWidget* container) : QObject(container), container_(container) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel || container_->hasFocus()) return false;
    // Clicked into, the view is the focus window.
    if (auto* view = qobject_cast<QWindow*>(watched);
        view != nullptr && QGuiApplication::focusWindow() == view)
      return false;
    // A wheel event the program sends goes to its receiver only (Qt passes
    // on only the system's): straight to the scrolling area's viewport.
    QAbstractScrollArea* area = nullptr;
    for (QWidget* w = container_->parentWidget(); w != nullptr && area == nullptr;
         w = w->parentWidget())
      area = qobject_cast<QAbstractScrollArea*>(w);
    if (area == nullptr) return false;
    QWidget* behind = area->viewport();
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPointF at = behind->mapFromGlobal(wheel->globalPosition());
    QWheelEvent copy(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                     wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
    QCoreApplication::sendEvent(behind, &copy);
    return true;
  }

 private:
  QWidget* container_;
};

}  // namespace

namespace {

bool ProbeOpenGL() {
  const QString platform = QGuiApplication::platformName();
  if (platform == "offscreen" || platform == "minimal" || platform == "vnc") return false;
  if (!qEnvironmentVariableIsEmpty("RPT_NO_3D")) return false;
  QOpenGLContext context;
  if (!context.create()) return false;
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
  // The scatter graph needs OpenGL 2.1 or OpenGL ES 2.
  const QSurfaceFormat f = context.format();
  bool ok = context.isOpenGLES()
                ? f.majorVersion() >= 2
                : (f.majorVersion() > 2 || (f.majorVersion() == 2 && f.minorVersion() >= 1));
  context.doneCurrent();
  return ok;
}

QString PointText(const display::Point3& p) {
  return QStringLiteral("(%1, %2, %3) cm")
      .arg(p.x, 0, 'f', 2)
      .arg(p.y, 0, 'f', 2)
      .arg(p.z, 0, 'f', 2);
}

}  // namespace

bool GraphView::OpenGLAvailable() {
  static const bool available = ProbeOpenGL();
  return available;
}

GraphView::GraphView(int panel, const platform::Control& c, QWidget* parent)
    : ControlView(panel, c) {
  auto* frame = new QWidget(parent);
  // Small enough that a panel fits a laptop screen; spare room makes it grow.
  frame->setMinimumSize(260, 200);
  frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  context_ = frame;
  if (!c.label.empty()) {
    auto* caption = new QLabel(QString::fromStdString(c.label), frame);
    layout->addWidget(caption);
  }

  if (OpenGLAvailable()) {
    scatter_ = new Q3DScatter;
    scatter_->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
    scatter_->activeTheme()->setType(Q3DTheme::ThemeQt);
    scatter_->activeTheme()->setLabelBackgroundEnabled(false);
    // Labels are drawn in the scene and scaled with it: a large font keeps
    // them readable in a small view.
    QFont font = scatter_->activeTheme()->font();
    font.setPointSize(48);
    scatter_->activeTheme()->setFont(font);
    scatter_->setOrthoProjection(false);
    scatter_->scene()->activeCamera()->setCameraPreset(Q3DCamera::CameraPresetIsometricRight);
    scatter_->scene()->activeCamera()->setZoomLevel(120.0f);
    scatter_->setAspectRatio(1.0);
    scatter_->setHorizontalAspectRatio(1.0);
    // The graph's vertical axis is the vessel's z.
    const char* titles[3] = {"x (cm)", "z (cm)", "y (cm)"};
    QValue3DAxis* axes[3] = {scatter_->axisX(), scatter_->axisY(), scatter_->axisZ()};
    for (int i = 0; i < 3; ++i) {
      axes[i]->setTitle(titles[i]);
      axes[i]->setTitleVisible(true);
      axes[i]->setLabelFormat("%.0f");
      axes[i]->setSegmentCount(4);
    }
    trail_ = new QScatter3DSeries;
    trail_->setItemSize(0.06f);
    trail_->setMesh(QAbstract3DSeries::MeshSphere);
    trail_->setBaseColor(QColor(0x3a, 0x78, 0xc9));
    trail_->setItemLabelFormat("@xLabel, @zLabel, @yLabel cm");
    latest_ = new QScatter3DSeries;
    latest_->setItemSize(0.15f);
    latest_->setMesh(QAbstract3DSeries::MeshSphere);
    latest_->setBaseColor(QColor(0xd6, 0x3a, 0x2f));
    scatter_->addSeries(trail_);
    scatter_->addSeries(latest_);
    QWidget* container = QWidget::createWindowContainer(scatter_, frame);
    container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    container->setFocusPolicy(Qt::StrongFocus);
    // As with spin boxes: the wheel zooms the view only once it has been
    // clicked; turning it to scroll the panel scrolls the panel.
    scatter_->installEventFilter(new PanelWheel(container));
    layout->addWidget(container);
  } else {
    placeholder_ = new QLabel(frame);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    placeholder_->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(placeholder_);
  }
  Apply(true, {});
  SetWidgets(frame, nullptr, nullptr);
  Bind(c.object_handle);
}

GraphView::~GraphView() {
  // The component may outlive the view (panels are not discarded at exit).
  if (auto* graph = platform::ActiveXAs<display::PointGraph>(bound_handle_))
    graph->SetObserver(nullptr);
}

void GraphView::Bind(int object_handle) {
  if (object_handle == bound_handle_) return;
  if (auto* old = platform::ActiveXAs<display::PointGraph>(bound_handle_))
    old->SetObserver(nullptr);
  bound_handle_ = object_handle;
  seen_ = 0;
  auto* graph = platform::ActiveXAs<display::PointGraph>(object_handle);
  if (graph == nullptr) return;
  seen_clears_ = graph->clear_count();
  graph->SetObserver([this](const display::PointGraph& g) { Observe(g); });
  Observe(*graph);
}

void GraphView::SyncValue(const platform::Control& c) { Bind(c.object_handle); }

void GraphView::Observe(const display::PointGraph& graph) {
  // Runs on the thread that changed the component, which is the only one
  // touching it now: copy what is new here, draw it on the interface thread.
  bool reset = graph.clear_count() != seen_clears_ || graph.points().size() < seen_;
  if (reset) {
    seen_clears_ = graph.clear_count();
    seen_ = 0;
  }
  std::vector<display::Point3> added(graph.points().begin() + seen_, graph.points().end());
  seen_ = graph.points().size();
  if (!reset && added.empty()) return;
  if (QThread::currentThread() == context_->thread()) {
    Apply(reset, std::move(added));
  } else {
    QMetaObject::invokeMethod(
        context_.data(),
        [this, reset, added = std::move(added)]() mutable { Apply(reset, std::move(added)); },
        Qt::QueuedConnection);
  }
}

void GraphView::Extend(const display::Point3& p) {
  const double v[3] = {p.x, p.y, p.z};
  for (int i = 0; i < 3; ++i) {
    range_[i][0] = std::min(range_[i][0], v[i]);
    range_[i][1] = std::max(range_[i][1], v[i]);
  }
}

void GraphView::Apply(bool reset, std::vector<display::Point3> added) {
  if (reset) shown_.clear();
  for (const auto& p : added) Extend(p);
  shown_.insert(shown_.end(), added.begin(), added.end());

  if (scatter_ != nullptr) {
    // Ranges only grow, so the view does not jump while a tracer moves.
    scatter_->axisX()->setRange(range_[0][0], range_[0][1]);
    scatter_->axisZ()->setRange(range_[1][0], range_[1][1]);
    scatter_->axisY()->setRange(range_[2][0], range_[2][1]);
    auto item = [](const display::Point3& p) {
      return QScatterDataItem(QVector3D(float(p.x), float(p.z), float(p.y)));
    };
    if (reset) {
      auto* array = new QScatterDataArray;
      array->reserve(static_cast<qsizetype>(shown_.size()));
      for (const auto& p : shown_) array->append(item(p));
      trail_->dataProxy()->resetArray(array);
    } else if (!added.empty()) {
      QScatterDataArray array;
      array.reserve(static_cast<qsizetype>(added.size()));
      for (const auto& p : added) array.append(item(p));
      trail_->dataProxy()->addItems(array);
    }
    auto* last = new QScatterDataArray;
    if (!shown_.empty()) last->append(item(shown_.back()));
    latest_->dataProxy()->resetArray(last);
  }
  if (placeholder_ != nullptr) {
    QString text = QStringLiteral("3-D view unavailable on this display\n");
    if (shown_.empty()) {
      text += QStringLiteral("no points");
    } else {
      text +=
          QStringLiteral("%1 point(s); latest %2").arg(shown_.size()).arg(PointText(shown_.back()));
    }
    placeholder_->setText(text);
  }
}

}  // namespace gui
