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
//    than the fitted one, and the statistics add it. The uncertainty
//    companion is then not read: the velocity companion carries its flags,
//    and position deviations play no part in fitted velocities;
//  - otherwise full-rate central differences of the positions: the
//    derivative at record i of the parabola through records i-1, i, i+1
//    (on equal steps (p[i+1] - p[i-1]) / (t[i+1] - t[i-1])). The first and
//    last records, a record next to a failed one, and a record with a step
//    of 0 s or less on either side have no velocity. Such velocities carry
//    the position noise; with the uncertainty companion
//    ("<name>_Uncertainty.txt") its variance is propagated through the same
//    stencil (positions of different records taken as independent) and the
//    statistics subtract it.
//
// A guard on the stated noise: the difference of the two one-sided rates at
// a record, whose noise variance the same sigmas predict, measures how much
// the positions really scatter. When the positions scatter less than stated
// (smoothed positions, whose errors are correlated from record to record),
// the noise variance of that axis is scaled by the ratio, so the correction
// never removes more than the path's own scatter allows.
//
// The coordinate file and the companion used are read concurrently (two
// threads); when both are bad the coordinate file's error is the one reported.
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
  std::array<double, 3> noise_scale{1, 1, 1};   // the guard's factor per axis (see above)
  std::string velocity_path, uncertainty_path;  // companions used, "" when none
  std::size_t size() const { return t.size(); }
  bool HasVelocity(std::size_t i) const { return vx[i] == vx[i]; }
};

// Fills the velocities of `input` (t, x, y, z and has_position set) by
// central differences; `sigma`, when given, holds the per-axis position
// standard deviations of every record (the uncertainty companion) and marks
// failed records.
void DifferencePositions(FlowInput* input, const std::vector<reconstruction::SigmaPoint>* sigma);

// The files a flow run reads: the coordinate file and the one companion its
// velocities come from ("" for none): the velocity companion when it lies
// beside the coordinate file, otherwise the uncertainty companion when that
// does.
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
