// A build without MPI: the cluster run is not available, and says so.

#include "cluster/cluster_run.h"

namespace rpt::cluster {

namespace mc = rpt::montecarlo;

namespace {

// Being noreturn, it lets the functions below that promise a value end without a return statement.
[[noreturn]] void NoMpi() {
  throw Error(
      "this build of rpt has no MPI, so it cannot share a run between processes (rebuild with "
      "an MPI library such as libopenmpi-dev installed)");
}

}  // namespace

bool MpiBuilt() { return false; }

// Construction always throws, so no Session comes to exist in this build. The functions below that
// take one are defined so that callers link unchanged, and throw the same error if reached.
Session::Session() { NoMpi(); }
Session::~Session() = default;

void BroadcastInputs(Session&, mc::SimulationParams&, std::vector<mc::GridPoint>&, std::uint32_t&) {
  NoMpi();
}

std::vector<std::vector<double>> ComputeEfficiencies(Session&, const mc::SimulationParams&,
                                                     const std::vector<mc::GridPoint>&,
                                                     std::uint32_t, const mc::RunControl&) {
  NoMpi();
}

void RunSimulation(Session&, const std::function<mc::SimulationParams()>&,
                   const mc::SimulationFiles&, mc::LibraryRand&, const mc::RunControl&) {
  NoMpi();
}

}  // namespace rpt::cluster
