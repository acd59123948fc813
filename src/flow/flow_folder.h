#pragma once
// Reads back what `rpt flow` writes into its folder, for the pictures: the
// axisymmetric grid (flow_rz.csv) and the Lagrangian statistics
// (lagrangian.csv). The files' formats are in flow_fields.h.

#include <string>

#include "flow/flow_fields.h"

namespace rpt::flow {

inline constexpr const char* kFlowRzFile = "flow_rz.csv";
inline constexpr const char* kLagrangianFile = "lagrangian.csv";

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
