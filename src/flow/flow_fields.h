#pragma once
// Eulerian and Lagrangian statistics of a trajectory with velocities
// (flow_input.h). Velocities are physical: the full rate, in m/s.
//
// Weights: record i stands for half the time to each neighbour,
// (t[i+1] - t[i-1]) / 2 (one half-step at the ends), so the weights of all
// records add up to the run's time, t[last] - t[first].
//
// Eulerian grids: cells [i*cell, (i+1)*cell) in the radius r = hypot(x, y)
// and in the height z, both from 0, and (r-theta-z grid) N sectors of
// 360/N degrees from the +x axis, counter-clockwise seen from above. The
// cylindrical components at a sample are vr = vx cos(phi) + vy sin(phi),
// vtheta = -vx sin(phi) + vy cos(phi), vz (phi = 0 on the axis). A sample
// below z = 0 lies in no cell.
//
// Position deviations: where the input states them (FlowInput::sigma_x ...,
// the uncertainty companion), a sample's statistics are spread over the
// cells its true position may lie in. Its stated position is the mean of a
// normal distribution of the true one, with the deviation along its radius
// (hypot(cos(phi) sx, sin(phi) sy)) in r and sz in z; each cell in r and in
// z gets the probability of that interval (cut at 3 deviations and at 12
// cells either side of the sample's own, and at the grid's edges, the rest
// shared out in proportion), a cell of the grid the product of the two (the
// sector stays the stated one). The cell's statistic is then, to first
// order, the expectation of what the same run would give binned at the true
// positions: a sample stated 1 mm inside a cell boundary with a deviation
// of 3 mm is nearly as likely to belong to the neighbour, and binning it
// whole in one cell makes a cell mean err by the velocity difference of the
// two.
//
// Per cell, from the samples with a velocity:
//  - samples, time (sum of their weights), time share (% of the run's time)
//    of the samples whose stated position lies in the cell;
//  - the statistics below weight each record by its time times its share of
//    the cell (its time alone where no deviation is stated);
//  - with at least min_samples samples: weighted means of vr, vtheta, vz;
//    their deviations sd (weighted, the weighted mean noise variance of the
//    samples subtracted, never below 0; added instead where the input says
//    its velocities are a posterior mean, FlowInput::noise_is_posterior).
//    For differenced positions the noise variance is the one observed in
//    the path's second differences (FlowInput::observed_x ...), whose sum
//    over a cell's records follows the noise really there, whatever the
//    uncertainty companion states (its error shrinks as one over the root
//    of the records); the covariances take the stated ones, scaled as the
//    variances were;
//    the Reynolds shear stresses <vr'vtheta'>, <vr'vz'>, <vtheta'vz'> (the
//    noise covariance likewise); the
//    turbulent kinetic energy k = (sd_vr^2 + sd_vtheta^2 + sd_vz^2) / 2;
//  - the standard error of each mean over passes: a pass is a run of
//    consecutive records with a share of the cell (its samples are not
//    independent of each other); with pass weights W_j and pass means m_j,
//    se^2 = P / (P - 1) * sum_j (W_j / W)^2 (m_j - m)^2 over the P passes
//    (the standard error of a weighted mean of independent pass means); NaN
//    with a single pass.
//
// Lagrangian: upward crossings of the plane z = h (default the median height
// of the known positions), at the time found by linear interpolation between
// the two records either side. A crossing counts only once the path has
// been at least `band` below the plane since the previous one, so that
// position noise jittering about the plane makes no circulation; band is
// three times the position noise seen in the path's second differences
// (1.4826 * median |z[i+1] - 2 z[i] + z[i-1]| / sqrt(6)). Circulation times
// are the times between successive counted crossings. Speeds are
// time-weighted over the samples with a velocity (the rms with the noise
// variance, the observed one where there is one, subtracted, or added as
// above); the wall share is the share of
// the time with a known position spent within wall_distance (horizontally)
// of the vessel wall.

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "flow/flow_input.h"

namespace rpt::flow {

struct FlowOptions {
  double cell = 0.01;  // m
  int sectors = 12;
  int min_samples = 10;
  double plane_height = std::numeric_limits<double>::quiet_NaN();  // m; NaN: the median height
  double wall_distance = 0.01;                                     // m
};

// Throws rpt::Error naming the option that is out of its range.
void ValidateFlowOptions(const FlowOptions& options);

// Components are in the order r, theta, z; shear in the order (r, theta),
// (r, z), (theta, z). Every statistic is NaN where the cell holds none.
struct FlowCell {
  long samples = 0;
  long passes = 0;
  double time = 0;        // s
  double time_share = 0;  // % of the run's time
  bool has_stats = false;
  double mean[3] = {NAN, NAN, NAN};   // m/s
  double sd[3] = {NAN, NAN, NAN};     // m/s
  double se[3] = {NAN, NAN, NAN};     // m/s
  double shear[3] = {NAN, NAN, NAN};  // m^2/s^2
  double k = NAN;                     // m^2/s^2
};

struct FlowGrid {
  double cell = 0.01;
  int nr = 0, sectors = 1, nz = 0;  // sectors = 1: the axisymmetric grid
  std::vector<FlowCell> cells;      // index Index(ir, is, iz): r fastest, z slowest
  std::size_t Index(int ir, int is, int iz) const {
    return static_cast<std::size_t>(ir) +
           static_cast<std::size_t>(nr) *
               (static_cast<std::size_t>(is) + static_cast<std::size_t>(sectors) * iz);
  }
  double RCentre(int ir) const { return (ir + 0.5) * cell; }
  double ZCentre(int iz) const { return (iz + 0.5) * cell; }
  double ThetaCentreDegrees(int is) const { return (is + 0.5) * 360.0 / sectors; }
  long CellsWithStats() const;
};

struct Lagrangian {
  double plane_height = 0;          // m
  double band = 0;                  // m, see above
  std::vector<double> crossings;    // s, the counted upward crossings
  std::vector<double> circulation;  // s, between successive crossings
  double mean = NAN, median = NAN;  // s
  double bin_width = 0;             // s, histogram of the circulation times from 0
  std::vector<long> histogram;
  double mean_speed = NAN, rms_speed = NAN;  // m/s
  double wall_distance = 0.01;               // m
  double wall_share = NAN;                   // % of the time with a known position
};

struct FlowResult {
  FlowGrid rz, rtz;
  Lagrangian lagrangian;
  long records = 0;
  long samples = 0;     // records with a velocity
  long outside = 0;     // of those, below z = 0 (in no cell)
  double run_time = 0;  // s
};

// Throws rpt::Error when the path is so long or the cells so small that the
// grid would not fit in memory.
FlowResult ComputeFlow(const FlowInput& input, const FlowOptions& options);

// The files' column names (the VTK arrays carry the same names).
inline constexpr const char* kStatisticColumns[] = {
    "vr",        "vtheta", "vz", "sd_vr",     "sd_vtheta", "sd_vz",    "se_vr",
    "se_vtheta", "se_vz",  "k",  "rs_rtheta", "rs_rz",     "rs_thetaz"};
// The cell's statistic for each of kStatisticColumns.
double CellStatistic(const FlowCell& cell, int column);

// flow_rz.csv / flow_rtz.csv (the grid's sectors decide): a header line, then
// one line per cell with samples, r fastest; a value a cell does not hold is
// an empty field. Columns: r_m,[theta_deg,]z_m,samples,time_share, the
// statistic columns above, passes.
void WriteGridCsv(const FlowGrid& grid, std::FILE* f);
// lagrangian.csv: "quantity,value,unit,from_s,to_s"; scalars, then one row per
// histogram bin ("circulation_histogram", count, from, to), then one per
// circulation ("circulation", duration, from crossing, to crossing).
void WriteLagrangianCsv(const Lagrangian& lagrangian, std::FILE* f);
// The summary for the operator (a few lines).
void PrintLagrangianSummary(const Lagrangian& lagrangian, std::FILE* f);

}  // namespace rpt::flow
