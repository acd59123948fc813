#pragma once
// The velocities the flow statistics are made of, one per coordinate record.
//
// Source, in this order:
//  - the velocity companion ("<name>_Velocity.txt", reconstruction/
//    velocity_file.h) when it lies beside the coordinate file: its VX VY VZ,
//    with SVX SVY SVZ squared as the variance of each component's error; a
//    flagged record has neither position nor velocity. The fit's velocity
//    is a posterior mean: its error is uncorrelated with it (not with the
//    truth), so the true velocity fluctuates by the stated variance more
//    than the fitted one, and the statistics add it. The velocity companion
//    carries the flags; the uncertainty companion, when there is one, only
//    gives the position deviations (below);
//  - otherwise full-rate central differences of the positions: the
//    derivative at record i of the parabola through records i-1, i, i+1
//    (on equal steps (p[i+1] - p[i-1]) / (t[i+1] - t[i-1])). The first and
//    last records, a record next to a failed one, and a record with a step
//    of 0 s or less on either side have no velocity. Such velocities carry
//    the position noise; with the uncertainty companion
//    ("<name>_Uncertainty.txt") it is estimated twice, and the statistics
//    subtract the observed estimate (flow_fields.h):
//     - stated: the companion's variances propagated through the same
//       stencil (positions of different records taken as independent);
//     - observed: from the path itself. The velocity at i takes its noise
//       from the positions i-1 and i+1, so the position variance is measured
//       there, by the second difference (the difference of the two one-sided
//       rates) at i-1 and at i+1: with equal errors s^2 on the three records
//       of one, its square has the expectation
//       s^2 (1/h1^2 + (1/h1 + 1/h2)^2 + 1/h2^2) plus the square of the
//       path's own change of rate, which only adds. The mean of the two
//       estimates of s^2 (one where only one exists) goes through the
//       stencil as the stated ones do; a record without either keeps the
//       stated estimate. One record's estimate is very noisy (one degree of
//       freedom) but unbiased; a cell sums hundreds.
//    The stated deviation comes from the model of each sample and may be too
//    wide or too narrow for the counts really taken (the station's
//    per-sample z deviation is nearly twice the real scatter, x and y a
//    little wide); the observed one holds no model, but also the path's
//    change of rate, which grows with the sampling time.
//
// A guard against the path's motion: over the stretches of five records on
// equal steps, the position variance the second differences see, against
// that the fourth differences (q[i+2] - 4 q[i+1] + 6 q[i] - 4 q[i-1] +
// q[i-2], noise 70 s^2 against the second's 6 s^2) see, which smooth motion
// hardly reaches. Their ratio (motion_scale, at most 1) scales the observed
// noise; below 0.8 the second differences hold more motion than noise, and
// where their sum then exceeds the stated one the stated estimate is used
// for that axis (noise_observed false).
//
// A guard on the stated noise: the same second differences, summed over the
// whole path, measure how much the positions really scatter. When the
// positions scatter less than stated (smoothed positions, whose errors are
// correlated from record to record), the stated noise variance of that axis
// is scaled by the ratio (noise_scale).
//
// Position deviations: the uncertainty companion's SX SY SZ, when it lies
// beside the coordinate file (with either velocity source), spread each
// sample over the cells its true position may lie in (flow_fields.h).
//
// The coordinate file and the companions are read concurrently (a thread
// each); when several are bad the coordinate file's error is the one
// reported, then the velocity companion's.
//
// Time: the first record at 0 s, each later record its predecessor's time
// plus its "Sampling Time" interval (seconds + milliseconds / 1000).

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "reconstruction/accuracy.h"

namespace rpt::flow {

enum class VelocitySource {
  kCompanion,          // the velocity companion's values
  kCentralDifferences  // differenced from the positions
};

struct FlowInput {
  std::string path;  // the coordinate file (for messages)
  VelocitySource source = VelocitySource::kCentralDifferences;
  std::vector<double> t, x, y, z;                 // s from the first record, m
  std::vector<unsigned char> has_position;        // 0: the record's fit failed
  std::vector<double> vx, vy, vz;                 // m/s, NaN where none
  std::vector<double> noise_x, noise_y, noise_z;  // noise variance of each, (m/s)^2; 0 unknown
  bool noise_known = false;                       // the noise variances hold an estimate
  // The noise variances are those of a posterior mean's error (the fitted
  // path's velocities, see above): added to the fluctuation statistics, not
  // subtracted.
  bool noise_is_posterior = false;
  // The observed noise variance of each velocity (see above), (m/s)^2;
  // empty unless the positions are differenced with the uncertainty
  // companion. Where the path gives no estimate it holds the stated one.
  std::vector<double> observed_x, observed_y, observed_z;
  // The stated standard deviation of each position, m; empty when unknown.
  std::vector<double> sigma_x, sigma_y, sigma_z;
  std::array<double, 3> noise_scale{1, 1, 1};   // the guard's factor per axis (see above)
  std::array<double, 3> motion_scale{1, 1, 1};  // the motion guard's factor per axis (see above)
  // Per axis: the observed noise holds the path's own estimate (false: the
  // stated one stands, see above).
  std::array<bool, 3> noise_observed{false, false, false};
  std::string velocity_path, uncertainty_path;  // companions used, "" when none
  std::size_t size() const { return t.size(); }
  bool HasVelocity(std::size_t i) const { return vx[i] == vx[i]; }
};

// Fills the velocities of `input` (t, x, y, z and has_position set) by
// central differences; `sigma`, when given, holds the per-axis position
// standard deviations of every record (the uncertainty companion) and marks
// failed records.
void DifferencePositions(FlowInput* input, const std::vector<reconstruction::SigmaPoint>* sigma);

// The files a flow run reads: the coordinate file and the companions beside
// it ("" for none): the velocity companion, where the velocities come from,
// and the uncertainty companion, for the position deviations (and the noise
// when the positions are differenced).
struct FlowFiles {
  std::string coordinate, velocity, uncertainty;
};
FlowFiles FindFlowFiles(const std::string& coordinate_path);

// Reads the files; throws as LoadFlowInput(path) does.
FlowInput LoadFlowInput(const FlowFiles& files);

// Reads the coordinate file and whichever companions lie beside it. Throws
// rpt::Error naming the file (and line) for a bad record or a file without
// records, and for a companion whose record count or time stamps disagree
// with the coordinate file.
FlowInput LoadFlowInput(const std::string& coordinate_path);

// One line for the operator on where the velocities came from and what that
// means for their noise.
std::string DescribeVelocitySource(const FlowInput& input);

}  // namespace rpt::flow
