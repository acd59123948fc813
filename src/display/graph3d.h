#pragma once
// The 3-D point graph that stands in the graph containers of the acquisition
// and calibration panels. The model keeps the plotted points (centimetres)
// until ClearData; a view (the Qt scatter graph, or a test) observes it.

#include <functional>
#include <vector>

#include "platform/activex.h"

namespace display {

struct Point3 {
  double x = 0, y = 0, z = 0;
};

class PointGraph : public platform::ActiveXObject {
 public:
  void Plot(const Point3& p);
  void Clear();
  const std::vector<Point3>& points() const { return points_; }
  int clear_count() const { return clear_count_; }

  // One observer, the view; called after every change.
  void SetObserver(std::function<void(const PointGraph&)> observer) {
    observer_ = std::move(observer);
  }

 private:
  std::vector<Point3> points_;
  int clear_count_ = 0;
  std::function<void(const PointGraph&)> observer_;
};

// Registers the "graph3d" component with the run-time, so that every graph
// container gets a PointGraph when its panel is loaded.
void RegisterGraphComponent();

}  // namespace display

// The two methods the program calls. Plot3DMesh takes three one-element
// double arrays (x, y, z) and the omitted-argument variant; it draws the
// point. A variant without a one-element double array is refused (E_INVALIDARG).
HRESULT CW3DGraphLib__DCWGraph3DPlot3DMesh(CAObjHandle graph, ERRORINFO* errorInfo,
                                           const VARIANT& x, const VARIANT& y, const VARIANT& z,
                                           const VARIANT& options);
HRESULT CW3DGraphLib__DCWGraph3DClearData(CAObjHandle graph, ERRORINFO* errorInfo);

namespace display {
// The drawing sequence every call site uses: the position in metres goes in
// as centimetres, packed as three one-element arrays, then the variants are reset.
void PlotPositionMetres(CAObjHandle graph, double x, double y, double z);
}  // namespace display
