#pragma once
// The 3-D point graph of a panel: a scatter view of the component's points
// (centimetres, z upwards) with the latest point marked. Where no OpenGL
// context can be made (offscreen tests, bare servers) a plain placeholder
// that lists the point count and the latest point takes its place.

#include <QObject>
#include <QPointer>
#include <cstddef>
#include <vector>

#include "display/graph3d.h"
#include "gui/control_view.h"

class QLabel;
class QScatter3DSeries;
class Q3DScatter;

namespace gui {

class GraphView : public ControlView {
 public:
  GraphView(int panel, const platform::Control& control, QWidget* parent);
  ~GraphView() override;
  bool wide() const override { return true; }

  // Whether a 3-D view can be drawn here; decided once per process.
  static bool OpenGLAvailable();

  // What the view shows (its own copy of the component's points).
  const std::vector<display::Point3>& shown_points() const { return shown_; }

 protected:
  void SyncValue(const platform::Control& control) override;
  void SyncTextColor(int) override {}

 private:
  void Bind(int object_handle);
  // Called by the component after each change, on whatever thread changed it.
  void Observe(const display::PointGraph& graph);
  // On the user-interface thread: applies what changed since the last update.
  void Apply(bool reset, std::vector<display::Point3> added);
  void Extend(const display::Point3& p);

  int bound_handle_ = 0;
  std::size_t seen_ = 0;  // points of the component already passed on
  int seen_clears_ = 0;
  std::vector<display::Point3> shown_;
  QPointer<QObject> context_;  // receives the updates; dies with the widget
  Q3DScatter* scatter_ = nullptr;
  QScatter3DSeries* trail_ = nullptr;
  QScatter3DSeries* latest_ = nullptr;
  QLabel* placeholder_ = nullptr;
  double range_[3][2] = {{-20, 20}, {-20, 20}, {0, 40}};  // x, y, z in cm
};

}  // namespace gui
