#pragma once
// Reads back what `rpt flow` writes into its folder, for the pictures: the
// axisymmetric grid (flow_rz.csv) and the Lagrangian statistics
// (lagrangian.csv). The files' formats are in flow_fields.h.

#include <string>

#include "flow/flow_fields.h"
#include "util/provenance.h"

namespace rpt::flow {

inline constexpr const char* kFlowRzFile = "flow_rz.csv";
inline constexpr const char* kLagrangianFile = "lagrangian.csv";

// The folder's file set as util/provenance.h names a set: "<folder>/flow",
// whose sidecar is "<folder>/flow.provenance.json", committed with the
// folder's files.
std::string FlowSetPath(const std::string& folder);

// The provenance of a flow folder made from `files` with `options`: kind and
// method "flow"; options cell, sectors, min-samples, plane-height ("median"
// unless given) and velocities ("companion", "differenced-noise-corrected"
// or "differenced"); inputs the coordinate file, then the companion read.
// `started` is LocalTimeStamp() at the start of the run.
Provenance FlowProvenance(const FlowFiles& files, const FlowOptions& options,
                          const std::string& started);

struct FlowFolder {
  std::string folder;
  // The r-z grid: its cell size is the smallest spacing of the cell centres
  // the file lists (it does not record it); cells the file leaves out hold
  // no samples.
  FlowGrid rz;
  bool has_lagrangian = false;  // lagrangian.csv was there
  Lagrangian lagrangian;        // scalars, histogram and circulation times
};

// True when folder holds a flow_rz.csv (a flow folder, not an analysis one).
bool IsFlowFolder(const std::string& folder);

// Throws rpt::Error naming the file and line of anything it cannot read;
// lagrangian.csv may be absent.
FlowFolder LoadFlowFolder(const std::string& folder);

}  // namespace rpt::flow
