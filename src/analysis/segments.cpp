/*
 * Turns successive positions into midpoint samples, carrying the last position, the last midpoint
 * radius and two flags between calls. Records must arrive in file order, and each pass needs a
 * fresh object because nothing resets that state.
 */
#include "analysis/segments.h"

#include <cmath>

namespace rpt::analysis {

double SegmentFormer::Radius(double x, double y) {
  return std::pow(std::pow(x, 2.0) + std::pow(y, 2.0), 0.5);
}

bool SegmentFormer::Add(double x, double y, double z, double dt, SegmentSample* s) {
  const bool forms = has_previous_record_ && dt > 0;
  return Add(x, y, z, dt, forms ? MidpointRadius(xp_, yp_, x, y) : 0.0, s);
}

bool SegmentFormer::Add(double x, double y, double z, double dt, double rm, SegmentSample* s) {
  ++records_;
  bool formed = false;
  if (has_previous_record_) {
    if (dt > 0) {
      s->dt = dt;
      s->xm = (xp_ + x) / 2;
      s->ym = (yp_ + y) / 2;
      s->zm = (zp_ + z) / 2;
      s->rm = rm;
      const double rp = has_previous_sample_ ? rp_ : Radius(xp_, yp_);
      // From x 0 to 2 in 0.5 s, xm is 1 and vx is 2 before limiting.
      s->vx = LimitVelocity((s->xm - xp_) / dt, vel_min_, vel_max_);
      s->vy = LimitVelocity((s->ym - yp_) / dt, vel_min_, vel_max_);
      s->vz = LimitVelocity((s->zm - zp_) / dt, vel_min_, vel_max_);
      s->vr = LimitVelocity((s->rm - rp) / dt, vel_min_, vel_max_);
      rp_ = s->rm;
      formed = true;
      ++samples_;
    } else {
      ++skipped_;
    }
  }
  xp_ = x;
  yp_ = y;
  zp_ = z;
  has_previous_record_ = true;
  // False after a skipped record, so the next vr does not use an outdated rp_.
  has_previous_sample_ = formed;
  return formed;
}

}  // namespace rpt::analysis
