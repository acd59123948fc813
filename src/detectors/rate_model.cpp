/*
 * Supplies the geometry behind the simulated count rates: detector positions in metres, a tracer
 * path over time, and an inverse-square rate between the two. Rate calls TracerPosition anew each
 * time, so it depends on its arguments and the fixed layout and strength alone.
 */
#include "detectors/rate_model.h"

#include <cmath>

#include "util/default_setup.h"
#include "util/vessel.h"

namespace detectors {

std::array<Vec3, 12> DefaultLayout() {
  // Metres as the calibration takes them from the setup's centimetres.
  const rpt::CalibrationSetup setup = rpt::DefaultCalibrationSetup();
  std::array<Vec3, 12> layout;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    layout[i] = Vec3{setup[i].x_cm / 100.0, setup[i].y_cm / 100.0, setup[i].z_cm / 100.0};
  }
  return layout;
}

Vec3 TracerPosition(double t) {
  const double pi = 3.14159265358979323846;
  double z = 0.15 + 0.10 * std::sin(2 * pi * t / 20.0);
  double wall = rpt::vessel::WallRadius(z);
  double r = 0.5 * wall;
  // The angle repeats every 7 s and the height every 20 s, so the whole path closes after 140 s.
  double theta = 2 * pi * t / 7.0;
  return Vec3{r * std::cos(theta), r * std::sin(theta), z};
}

InverseSquareModel::InverseSquareModel(std::array<Vec3, 12> layout, double strength)
    : layout_(layout), strength_(strength) {}

double InverseSquareModel::Rate(int detector, double t) const {
  Vec3 p = TracerPosition(t);
  const Vec3& d = layout_[detector - 1];
  double dx = p.x - d.x, dy = p.y - d.y, dz = p.z - d.z;
  // At strength 80 and a distance of 0.5 m the rate is 80 / 0.25 = 320. Detector numbers start at
  // 1, hence the index shift above.
  return strength_ / (dx * dx + dy * dy + dz * dz);
}

}  // namespace detectors
