/*
 * Keeps plotted points in a model and puts the graph control's plot and clear calls on top of it.
 * A position in metres is scaled to centimetres, packed into three variants, unpacked by the plot
 * call and appended to the PointGraph behind the handle, which then calls its observer.
 */
#include "display/graph3d.h"

#include "platform/activex.h"

namespace display {

void PointGraph::Plot(const Point3& p) {
  points_.push_back(p);
  if (observer_) observer_(*this);
}

void PointGraph::Clear() {
  points_.clear();
  ++clear_count_;
  if (observer_) observer_(*this);
}

void RegisterGraphComponent() {
  platform::RegisterActiveXFactory("graph3d",
                                   [](int, int) { return std::make_shared<PointGraph>(); });
}

void PlotPositionMetres(CAObjHandle graph, double x, double y, double z) {
  double xs[1] = {100 * x};
  double ys[1] = {100 * y};
  double zs[1] = {100 * z};
  VARIANT vx, vy, vz;
  CA_VariantSet1DArray(&vx, CAVT_DOUBLE, 1, xs);
  CA_VariantSet1DArray(&vy, CAVT_DOUBLE, 1, ys);
  CA_VariantSet1DArray(&vz, CAVT_DOUBLE, 1, zs);
  CW3DGraphLib__DCWGraph3DPlot3DMesh(graph, nullptr, vx, vy, vz, CA_DefaultValueVariant());
  CA_VariantSetNULL(&vx);
  CA_VariantSetNULL(&vy);
  CA_VariantSetNULL(&vz);
}

}  // namespace display

namespace {
// Tests the kind, then the pointer, then the contents, so a null array is not read. out changes
// only on success.
bool OneDouble(const VARIANT& v, double* out) {
  if (v.kind != VARIANT::Kind::kArray || v.parray == nullptr || v.parray->type != CAVT_DOUBLE ||
      v.parray->doubles.size() != 1)
    return false;
  *out = v.parray->doubles[0];
  return true;
}
}  // namespace

HRESULT CW3DGraphLib__DCWGraph3DPlot3DMesh(CAObjHandle graph, ERRORINFO*, const VARIANT& x,
                                           const VARIANT& y, const VARIANT& z, const VARIANT&) {
  auto* g = platform::ActiveXAs<display::PointGraph>(graph);
  if (g == nullptr) return E_POINTER;
  display::Point3 p;
  // All three are unpacked before Plot, so a bad z adds no point and does not call the observer.
  if (!OneDouble(x, &p.x) || !OneDouble(y, &p.y) || !OneDouble(z, &p.z)) return E_INVALIDARG;
  g->Plot(p);
  return S_OK;
}

HRESULT CW3DGraphLib__DCWGraph3DClearData(CAObjHandle graph, ERRORINFO*) {
  auto* g = platform::ActiveXAs<display::PointGraph>(graph);
  if (g == nullptr) return E_POINTER;
  g->Clear();
  return S_OK;
}
