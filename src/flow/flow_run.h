#pragma once
// One flow run as `rpt flow` and the results panel's "Flow fields..." make
// it: read the coordinate file and its companions (flow_input.h), compute
// the statistics (flow_fields.h), and make the text of the folder's
// provenance sidecar (flow_folder.h's FlowProvenance). The caller writes the
// folder (vtkxml::WriteFlowFolder), the sidecar committed with its files.
//
// The sidecar names each input file by its SHA-256, and on a long run the
// digests of the coordinate file and its companion take as long as all the
// rest; they are taken on a thread of their own while the files are read and
// the statistics computed. The sidecar's "ended" is when the digests were
// complete: on a long run the end of the computation, on a short one within
// the same second.

#include <functional>
#include <string>

#include "flow/flow_fields.h"

namespace rpt::flow {

struct FlowRun {
  FlowResult result;
  std::string source;           // DescribeVelocitySource of the input
  std::string provenance_json;  // the sidecar's text
};

// `stage`, when given, is called on the calling thread at the start of each
// stage with its fraction of the run and a description ("Reading the
// trajectory", ...); it may throw rpt::Cancelled to stop the run, which then
// returns nothing. Throws rpt::Error as LoadFlowInput and ComputeFlow do.
FlowRun RunFlow(const std::string& coordinate_path, const FlowOptions& options,
                const std::function<void(double fraction, const char* what)>& stage = {});

}  // namespace rpt::flow
