#include "detectors/rate_model.h"

#include <cmath>

namespace detectors {

std::array<Vec3, 12> DefaultLayout() {
  std::array<Vec3, 12> layout;
  const double heights[4] = {0.05, 0.12, 0.19, 0.26};
  const double pi = 3.14159265358979323846;
  for (int h = 0; h < 4; ++h) {
    for (int a = 0; a < 3; ++a) {
      double angle = a * 2.0 * pi / 3.0;
      layout[h * 3 + a] = Vec3{0.20 * std::cos(angle), 0.20 * std::sin(angle), heights[h]};
    }
  }
  return layout;
}

Vec3 TracerPosition(double t) {
  const double pi = 3.14159265358979323846;
  double z = 0.15 + 0.10 * std::sin(2 * pi * t / 20.0);
  double wall = z * std::tan(0.33161227777777774) + 0.0575;
  double r = 0.5 * wall;
  double theta = 2 * pi * t / 7.0;
  return Vec3{r * std::cos(theta), r * std::sin(theta), z};
}

InverseSquareModel::InverseSquareModel(std::array<Vec3, 12> layout, double strength)
    : layout_(layout), strength_(strength) {}

double InverseSquareModel::Rate(int detector, double t) const {
  Vec3 p = TracerPosition(t);
  const Vec3& d = layout_[detector - 1];
  double dx = p.x - d.x, dy = p.y - d.y, dz = p.z - d.z;
  return strength_ / (dx * dx + dy * dy + dz * dz);
}

}  // namespace detectors
