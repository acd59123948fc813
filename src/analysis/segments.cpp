#include "analysis/segments.h"

#include <cmath>

namespace rpt::analysis {

bool SegmentFormer::Add(const CoordinateRecord& r, SegmentSample* s) {
  ++records_;
  bool formed = false;
  if (has_previous_record_) {
    const double dt = r.interval_s + r.interval_ms / 1000.0;
    if (dt > 0) {
      s->dt = dt;
      s->xm = (xp_ + r.x) / 2;
      s->ym = (yp_ + r.y) / 2;
      s->zm = (zp_ + r.z) / 2;
      s->rm = std::pow(std::pow(s->xm, 2.0) + std::pow(s->ym, 2.0), 0.5);
      const double rp =
          has_previous_sample_ ? rp_ : std::pow(std::pow(xp_, 2.0) + std::pow(yp_, 2.0), 0.5);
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
  xp_ = r.x;
  yp_ = r.y;
  zp_ = r.z;
  has_previous_record_ = true;
  has_previous_sample_ = formed;
  return formed;
}

}  // namespace rpt::analysis
