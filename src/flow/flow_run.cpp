#include "flow/flow_run.h"

#include <future>

#include "flow/flow_folder.h"
#include "util/provenance.h"

namespace rpt::flow {

FlowRun RunFlow(const std::string& coordinate_path, const FlowOptions& options,
                const std::function<void(double, const char*)>& stage) {
  ValidateFlowOptions(options);
  const FlowFiles files = FindFlowFiles(coordinate_path);
  const Provenance provenance = FlowProvenance(files, options, LocalTimeStamp());
  // The digests run beside the reading and computing; should either of those
  // throw, the future's destructor waits for the digests before the error
  // leaves.
  std::future<std::string> sidecar =
      std::async(std::launch::async, [&provenance] { return ProvenanceJson(provenance); });
  FlowRun run;
  if (stage) stage(0.0, "Reading the trajectory");
  const FlowInput in = LoadFlowInput(files);
  if (stage) stage(0.4, "Computing the grids and circulation times");
  run.result = ComputeFlow(in, options);
  run.source = DescribeVelocitySource(in);
  if (stage) stage(0.7, "Taking the input files' checksums");
  run.provenance_json = sidecar.get();
  return run;
}

}  // namespace rpt::flow
