#pragma once
// The detectors' response as a smooth function of the tracer position, built
// from the calibration: the grid "GCoordinate.txt" and the twelve simulated-
// count files "MCSimSen01.txt".."MCSimSen12.txt" (efficiency and counts per
// grid point), plus each detector's position and dead time.
//
// The photon model switches between two rules at the cylinder of the
// crystal's radius around each detector's axis (near-axis and off-axis), and
// the efficiency jumps there (by a factor of 1.1 to 5 inside this vessel).
// Interpolating across that step would smear it over a grid cell, so each
// detector carries two fields, one per side: the nodes of that side hold
// their own values, the nodes of the other side are filled by extrapolation
// from it, and a position is evaluated in the field of the side it lies on.
//
// Each field holds log efficiency (the response falls over orders of
// magnitude; its logarithm is nearly quadratic) on the grid's own
// cylindrical lattice: 60 levels, 8 rings at fractions 1/8..1 of the wall
// radius, 40 azimuths per ring (each ring's own start angle and step, read
// from the grid, since the grid's azimuth drifts from ring to ring). Values
// between nodes come from cubic Lagrange interpolation along each of the
// three lattice directions (4 x 4 x 4 nodes); near the vessel axis the ring
// direction continues through the axis onto the opposite side of the same
// level, so the function stays smooth there. The efficiency column carries
// eight decimals only; the counts column is far more precise for weak
// responses, so efficiencies are recovered from the counts through the
// dead-time law (1/counts is linear in 1/efficiency) fitted per detector on
// the points whose efficiency column is precise.
//
// Every node carries the Monte Carlo noise of its own simulation (about 2-3 %
// with the documented 1,001 histories); each side's field is lightly smoothed
// (a five-point quadratic-preserving filter along levels and azimuths, see
// SmoothNodes in the source) before the other side is extrapolated from it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/setup_file.h"
#include "util/vessel.h"

namespace rpt::reconstruction {

struct ResponseInputs {
  std::string grid_path = "GCoordinate.txt";
  std::array<std::string, 12> count_paths;            // "MCSimSen01.txt" .. "MCSimSen12.txt"
  std::array<std::array<double, 3>, 12> detectors{};  // front-face centres, metres
  std::array<double, 12> dead_time_s{};
  // Smooth the Monte Carlo noise of the nodes (per side, along levels and
  // azimuths, quadratic-preserving); off reproduces the raw calibration.
  bool smooth_nodes = true;
};

// The default inputs in the working directory: "GCoordinate.txt" and
// "MCSimSenNN.txt", with the detectors' positions and dead times given.
ResponseInputs DefaultResponseInputs(const std::array<std::array<double, 3>, 12>& detectors,
                                     const std::array<double, 12>& dead_time_s);
// The same for a calibration setup: its detectors' positions (the setup's
// centimetres in metres) and dead times.
ResponseInputs DefaultResponseInputs(const rpt::CalibrationSetup& setup);
// The setup's detector positions in metres.
std::array<std::array<double, 3>, 12> DetectorPositions(const rpt::CalibrationSetup& setup);

using Values12 = std::array<double, 12>;
using Gradients12 = std::array<std::array<double, 3>, 12>;

class ResponseModel {
 public:
  static constexpr int kLevels = 60, kRings = 8, kSteps = 40;
  static constexpr int kNodes = kLevels * kRings * kSteps;

  // Reads the files and builds the fields. Throws rpt::Error naming the file
  // and line when a file is missing, malformed, or does not match the grid.
  static ResponseModel Build(const ResponseInputs& inputs);

  // The model for these inputs, built once and kept while the files (size and
  // modification time) and the setup are unchanged, so that repeated calls
  // (the online tick) do not rebuild it.
  static std::shared_ptr<const ResponseModel> Cached(const ResponseInputs& inputs);

  // Efficiencies of the twelve detectors at (x, y, z) (metres); with
  // `gradient`, their derivatives by x, y, z.
  void Efficiencies(double x, double y, double z, Values12* e, Gradients12* gradient) const;

  // The same with the step at each near-axis cylinder replaced by a smooth
  // transition of the given width (metres): the log efficiency is the
  // logistic blend of both sides' fields by (crystal radius - distance from
  // the detector's axis) / width. A width of 0 is Efficiencies itself. A fit
  // that starts far from its answer sees, through the blend, what lies
  // across a boundary, which the exact step hides from its gradient.
  void BlendedEfficiencies(double x, double y, double z, double width, Values12* e,
                           Gradients12* gradient) const;

  // Observed count rate (per second) of a tracer of `activity_bq` for the
  // efficiency e of detector d: true rate 0.96 A cf e through the
  // non-paralysable dead-time law; and its derivative by e.
  double Rate(int d, double activity_bq, double e, double* d_rate_d_e) const;
  // The true rate per becquerel for an efficiency of 1 (0.96 cf), and
  // detector d's dead time: Rate is t / (1 + dead t), t = A e TrueRatePerBq.
  static double TrueRatePerBq();
  double DeadTime(int d) const { return dead_[d]; }

  // The calibration's own value at each grid node (on the node's side).
  double NodeEfficiency(int d, int node) const { return node_e_[d][node]; }
  double NodeX(int node) const { return nx_[node]; }
  double NodeY(int node) const { return ny_[node]; }
  double NodeZ(int node) const { return nz_[node]; }

  // The vessel the grid fills: 0 <= z <= top, distance from the axis at most
  // the wall radius at that height.
  double top() const { return z0_ + dz_ * (kLevels - 1); }
  static double WallRadius(double z) { return vessel::WallRadius(z); }
  // The point moved into the vessel (z first, then the radius).
  void Confine(double* x, double* y, double* z) const;

  // FNV-1a of the input files' bytes and the setup values.
  std::uint64_t checksum() const { return checksum_; }
  bool NearAxis(int d, double x, double y, double z) const;

 private:
  struct Field {
    // log efficiency per node, then the value on the vessel axis per level
    std::vector<double> v;
  };
  // The 4 x 4 x 4 nodes around a position and their weights, the same for
  // every detector: node 4 (4 a + b) + i is azimuth i of level a, ring b;
  // its weight wk[a] wj[b] wm[.] (dwk, dwj, dwm the derivatives by level,
  // ring and azimuth).
  struct Stencil {
    int idx[64];
    double wm[64], dwm[64];
    double wk[4], dwk[4], wj[4], dwj[4];
    double k_z, u_x, u_y, u_z, phi_x, phi_y;
  };
  // Without `derivatives` the derivative weights are left 0 (the weights
  // themselves are the same).
  void MakeStencil(double x, double y, double z, Stencil* st, bool derivatives = true) const;
  double Apply(const Field& f, const Stencil& st, double grad[3]) const;
  void FillSide(int d, bool near, const std::vector<double>& loge,
                const std::vector<char>& near_node);
  // Build's steps: the grid's nodes, levels and azimuths; one detector's node
  // efficiencies and the fields of both its sides.
  void ReadGrid(const std::string& path);
  void AddDetector(int d, std::vector<double> node_e);

  std::array<std::array<double, 3>, 12> det_{};
  std::array<double, 12> dead_{};
  std::array<double, 12> sin_phid_{}, cos_phid_{};
  // [d][0 = off-axis, 1 = near-axis]; the off-axis ones are emptied once
  // interleaved below.
  std::array<std::array<Field, 2>, 12> fields_;
  // The off-axis fields interleaved, [value index][detector]: a position is
  // off-axis for nearly every detector, and one pass over its stencil then
  // serves all twelve.
  std::vector<double> off_axis_;
  // The near-axis fields the same way: the blurred step of
  // BlendedEfficiencies reads both sides of most detectors at once.
  std::vector<double> near_axis_;
  std::array<std::vector<double>, 12> node_e_;
  std::vector<double> nx_, ny_, nz_;
  std::array<std::array<double, kRings>, kLevels> phi0_{}, dphi_{};
  double z0_ = 0.005, dz_ = 0.005;
  std::uint64_t checksum_ = 0;
  bool smooth_ = true;
};

}  // namespace rpt::reconstruction
