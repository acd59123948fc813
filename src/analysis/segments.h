#pragma once
// Segment samples: one per pair of consecutive coordinate records.
//
// For a record at (x, y, z) following one at (xp, yp, zp), with dt its
// interval to that predecessor (seconds + milliseconds / 1000):
//   midpoint  xm = (xp + x) / 2, ym, zm likewise; rm = pow(xm^2 + ym^2, 0.5)
//   velocity  vx = (xm - xp) / dt, vy, vz likewise -- the displacement to the
//             midpoint, i.e. half the point-to-point rate, as the analysis has
//             always reported it
//   radial    vr = (rm - rp) / dt, rp being the midpoint radius of the
//             previous sample.
// Then every component is limited: above the maximum becomes the maximum,
// then below the minimum becomes the minimum.
//
// Choices where the record sequence gives no rule:
// - The first sample of a pass (and the first after a skipped record) has no
//   previous sample; its rp is the radius of the previous record's position,
//   so its vr is the radial change from that position to the midpoint, the
//   same half step the Cartesian components measure.
// - A record whose time step is zero or negative forms no sample (its rate is
//   undefined) but still becomes the previous position, so the next record's
//   interval, which is measured from it, is paired with it. Such records are
//   counted so that the operator can be told.

#include "analysis/coordinate_reader.h"

namespace rpt::analysis {

struct SegmentSample {
  double dt = 0;
  double xm = 0, ym = 0, zm = 0, rm = 0;
  double vx = 0, vy = 0, vz = 0, vr = 0;
};

// The documented clamp: maximum first, then minimum.
inline double LimitVelocity(double v, double vel_min, double vel_max) {
  if (v > vel_max) v = vel_max;
  if (v < vel_min) v = vel_min;
  return v;
}

class SegmentFormer {
 public:
  SegmentFormer(double vel_min, double vel_max) : vel_min_(vel_min), vel_max_(vel_max) {}

  // Takes the next record of the pass; true when it formed *sample.
  bool Add(const CoordinateRecord& record, SegmentSample* sample) {
    return Add(record.x, record.y, record.z, TimeStep(record), sample);
  }
  // The same for a record held as its position and time step.
  bool Add(double x, double y, double z, double dt, SegmentSample* sample);
  // The same with rm, the radius of the midpoint between the previous record
  // and this one, already formed by MidpointRadius (used only when a sample is
  // formed): a pass that takes every record several times forms it once.
  bool Add(double x, double y, double z, double dt, double rm, SegmentSample* sample);
  // pow(pow(xm, 2) + pow(ym, 2), 0.5) of the midpoint, as a sample forms it.
  static double MidpointRadius(double xp, double yp, double x, double y) {
    return Radius((xp + x) / 2, (yp + y) / 2);
  }
  static double Radius(double x, double y);
  // A record's interval to its predecessor: seconds + milliseconds / 1000.
  static double TimeStep(const CoordinateRecord& r) {
    return r.interval_s + r.interval_ms / 1000.0;
  }

  long records() const { return records_; }
  long samples() const { return samples_; }
  long skipped_time_steps() const { return skipped_; }

 private:
  double vel_min_, vel_max_;
  double xp_ = 0, yp_ = 0, zp_ = 0, rp_ = 0;
  bool has_previous_record_ = false;
  bool has_previous_sample_ = false;
  long records_ = 0, samples_ = 0, skipped_ = 0;
};

}  // namespace rpt::analysis
