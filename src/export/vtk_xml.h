#pragma once
// VTK XML files that ParaView (and any VTK reader) opens directly, derived
// from parsed results; the text files they come from are never touched.
//
// Arrays are Float64, written little-endian as raw appended data (64-bit
// block headers). Lengths are in metres, velocities in m/s, times in s.
//
// Trajectory (".vtp", one polyline through every record, in file order):
//   point arrays "time", "sampling_time", "velocity" (3 components),
//   "speed"; NaN where a record has no velocity (see trajectory.h). These
//   velocities follow the documented segment rule: half the point-to-point
//   rate (the Cartesian displacement to the interval's midpoint per
//   interval). With the fitted path's velocities (the "_Velocity.txt"
//   companion) also "fitted_velocity" (3 components, full rate),
//   "fitted_speed" and "fitted_velocity_sd" (3 components); NaN where the
//   fit failed.
//
// Planes (".vti", one per plane with at least one file, cells of 5 mm):
//   R-Z: x is the radius (0 .. 0.095 m), z the height (0.100 .. 0.555 m), y = 0
//   X-Z: in the plane y = 0;  Y-Z: in the plane x = 0;  X-Y: in the plane z = 0
//   cell arrays, present when their file was found:
//     "velocity" (3 components, the plane's two means, 0 out of plane),
//     "speed" (magnitude of the two means), "v<a>", "v<b>" (the means, a and
//     b the plane's axes: "vr"/"vz", "vx"/"vz", "vy"/"vz", "vx"/"vy"),
//     "sd_v<a>", "sd_v<b>" (deviations), "occupancy" (percent of the grid's
//     samples). A cell the files do not list is NaN.
// "results.pvd" lists the plane files as parts of one collection.

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/result_files.h"
#include "analysis/trajectory.h"
#include "flow/flow_fields.h"

namespace rpt::vtkxml {

// The fitted path's velocities, one per record (3 values each, m/s; NaN
// where the fit failed).
struct FittedVelocities {
  std::vector<double> v, sd;
};

// Writes the trajectory as one polyline; returns the path written. fitted,
// when given, holds as many records as the trajectory.
void WriteTrajectory(const analysis::Trajectory& trajectory, const std::string& path,
                     const FittedVelocities* fitted = nullptr);

// Writes one plane's image data.
void WritePlane(const analysis::PlaneResult& plane, const std::string& path);

// Writes "<plane>.vti" for every plane with data and "results.pvd" into
// out_dir (which must exist); returns the paths written, the collection last.
std::vector<std::string> ExportResults(const analysis::ResultSet& results,
                                       const std::string& out_dir);

// Writes "<coordinate file name without extension>.vtp" into out_dir;
// returns its path.
std::string ExportTrajectory(const analysis::Trajectory& trajectory, const std::string& out_dir,
                             const FittedVelocities* fitted = nullptr);

}  // namespace rpt::vtkxml

// --- Flow fields (flow/flow_fields.h) ---
// "flow_rz.vti": image data, x the radius and z the height from 0, one cell
// per grid cell (y = 0). "flow_rtz.vts": structured grid in space, points at
// (r cos(theta), r sin(theta), z) on the cell corners, theta from the +x
// axis. Cell arrays named as the CSV columns ("samples", "time_share",
// "vr", ..., "rs_thetaz", "passes"), NaN where a cell holds no value, and
// "velocity" (3 components: the mean velocity, (vr, 0, vz) in the r-z image,
// Cartesian at the sector's centre in the r-theta-z grid).
namespace rpt::vtkxml {

void WriteFlowRz(const flow::FlowGrid& grid, std::FILE* f);
void WriteFlowRtz(const flow::FlowGrid& grid, std::FILE* f);

// Writes flow_rz.csv, flow_rtz.csv, lagrangian.csv, flow_rz.vti and
// flow_rtz.vts into out_dir (which must exist), all or none; returns the
// paths written.
std::vector<std::string> WriteFlowFolder(const flow::FlowResult& result,
                                         const std::string& out_dir);
// As above, and the folder's provenance sidecar (flow::FlowSetPath's
// "flow.provenance.json", its text as ProvenanceJson makes it, see
// flow/flow_run.h) committed in the same set.
std::vector<std::string> WriteFlowFolder(const flow::FlowResult& result, const std::string& out_dir,
                                         const std::string& provenance_json);

}  // namespace rpt::vtkxml
