#pragma once
// The calibration run on a cluster: the same `rpt simulate` started by an MPI
// launcher (mpirun -np K) as K processes. Rank 0 reads the setup and the grid
// and hands them to every rank; each rank computes its share of the grid
// points (RunShare: blocks dealt round-robin) for all twelve detectors with
// its own threads; rank 0 gathers the efficiencies and writes the thirteen
// files through the same temporary-name-and-rename commit as a single
// process. Every point starts its generators by jump-ahead, so the files are
// byte-identical to the single-process run for any K and any thread count.
//
// Only this layer knows about ranks: the engine sees a RunShare.
//
// Failure and Ctrl-C: nothing is written before every rank has finished its
// share. A rank that fails or is interrupted tells the others (they stop
// their share at their next progress tick); then every rank learns the
// outcome together, rank 0 reports it, and all of them exit; every earlier
// file is intact. (mpirun itself, on Ctrl-C, sends SIGTERM to every rank
// and ends the job; the files are then intact as well.)

#include <cstdint>
#include <functional>
#include <vector>

#include "montecarlo/generators.h"
#include "montecarlo/grid.h"
#include "montecarlo/simulation.h"
#include "util/error.h"

namespace rpt::cluster {

// Whether this build can run across processes (it was built with MPI).
bool MpiBuilt();

// The process count and this process's rank as an MPI launcher announces
// them in the environment (Open MPI's OMPI_COMM_WORLD_*, PMI_SIZE/PMI_RANK,
// PMIX_RANK). Known before MPI is started, so that a single process never
// starts MPI and a build without MPI can refuse to run as one of several
// copies (each would write the same files).
struct Launch {
  bool launched = false;  // started by a launcher
  int size = 1;           // 0: the launcher did not say
  int rank = 0;
  // More than one process, or possibly so.
  bool Shared() const { return launched && (size != 1 || rank != 0); }
};
Launch LaunchedAs();

// MPI for the life of the object. Worker threads never call MPI; only the
// thread that made the session does.
class Session {
 public:
  Session();  // throws rpt::Error in a build without MPI
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  int rank() const { return rank_; }
  int size() const { return size_; }

 private:
  int rank_ = 0, size_ = 1;
  bool owner_ = false;  // started MPI, so ends it
};

// Thrown on a rank whose run stopped because another rank failed or was
// cancelled; that rank (or rank 0) has told the operator.
class PeerStopped : public Error {
 public:
  explicit PeerStopped(bool cancelled)
      : Error("stopped with the other ranks"), cancelled_(cancelled) {}
  bool cancelled() const { return cancelled_; }

 private:
  bool cancelled_;
};

// The run's inputs from rank 0 to every rank (collective): the parameters,
// the grid points and the library generator's state. Also makes every rank
// use the same kernel variant (the narrowest any rank has), since variants
// agree only to rounding.
void BroadcastInputs(Session& session, montecarlo::SimulationParams& params,
                     std::vector<montecarlo::GridPoint>& points, std::uint32_t& libraryState);

// Collective: the efficiencies [detector][point] of the run, each rank
// computing its share with `control` (threads, literal, chunk; its progress
// callback is called on rank 0 only, its cancel flag is watched on every
// rank). Returns the whole table on rank 0, an empty one elsewhere. When any
// rank fails or is cancelled every rank throws: rank 0 the Error naming the
// failing rank (or Cancelled), the failing rank its own error, the others
// PeerStopped.
std::vector<std::vector<double>> ComputeEfficiencies(
    Session& session, const montecarlo::SimulationParams& params,
    const std::vector<montecarlo::GridPoint>& points, std::uint32_t libraryState,
    const montecarlo::RunControl& control);

// The whole command on every rank: rank 0 calls `prepare` for the parameters
// (reading the setup file), checks them and reads the grid, then the run is
// shared and rank 0 writes the files; `library` advances as for one process.
// Errors of rank 0's preparation are thrown on rank 0 (PeerStopped elsewhere)
// before any rank computes.
void RunSimulation(Session& session, const std::function<montecarlo::SimulationParams()>& prepare,
                   const montecarlo::SimulationFiles& files, montecarlo::LibraryRand& library,
                   const montecarlo::RunControl& control);

}  // namespace rpt::cluster
