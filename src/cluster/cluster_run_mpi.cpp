// The cluster run over MPI. Only the thread that made the Session calls MPI;
// the engine's worker threads never do (threads-funneled).

#include <mpi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "cluster/cluster_run.h"
#include "montecarlo/fast_kernel.h"

namespace rpt::cluster {

namespace mc = rpt::montecarlo;

namespace {

// The stop messages travel on MPI_COMM_WORLD, so they need a tag of their own to be matched by;
// collectives cannot match it.
constexpr int kStopTag = 7301;

// The outcome of one rank's share, worst last.
enum Status { kOk = 0, kStoppedByPeer = 1, kCancelled = 2, kFailed = 3 };

// "Stop your share" messages between ranks. A rank that fails or is
// interrupted sends one to every other rank; each rank polls for them at its
// progress ticks and, once the outcome is known to all, receives every one
// still pending, so none is left unmatched when MPI ends.
class StopMessages {
 public:
  // Receives the messages that have arrived; true if there were any.
  bool Poll() {
    bool any = false;
    for (;;) {
      int flag = 0;
      MPI_Status status;
      // The probe does not block, so the receive below runs just for a message that has already
      // arrived. The loop goes on until nothing is waiting, as several ranks may have sent one.
      MPI_Iprobe(MPI_ANY_SOURCE, kStopTag, MPI_COMM_WORLD, &flag, &status);
      if (!flag) return any;
      ReceiveFrom(status.MPI_SOURCE);
      any = true;
    }
  }
  void SendToAll(int rank, int size) {
    for (int r = 0; r < size; ++r) {
      if (r == rank) continue;
      requests_.emplace_back();
      // Non-blocking, since a peer may be busy with its share and receive the message much later.
      // The sends share payload_, which must stay alive and unchanged until Drain completes them.
      MPI_Isend(&payload_, 1, MPI_INT, r, kStopTag, MPI_COMM_WORLD, &requests_.back());
    }
  }
  // Receives until `expected` messages have come in, and completes the sends.
  void Drain(int expected) {
    while (received_ < expected) ReceiveFrom(MPI_ANY_SOURCE);
    // The receives come before this wait, so two ranks that sent to each other cannot block each
    // other here. With no sends the count is 0 and the call returns at once.
    MPI_Waitall(static_cast<int>(requests_.size()), requests_.data(), MPI_STATUSES_IGNORE);
    requests_.clear();
  }

 private:
  void ReceiveFrom(int source) {
    int value = 0;
    MPI_Recv(&value, 1, MPI_INT, source, kStopTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    // Counted for Poll and Drain alike, so a message taken during the run is not awaited again at
    // the end.
    ++received_;
  }
  int payload_ = 1;
  int received_ = 0;
  std::vector<MPI_Request> requests_;
};

}  // namespace

bool MpiBuilt() { return true; }

Session::Session() {
  int initialized = 0, finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  // MPI cannot be started a second time in a process once it has been finalized.
  if (finalized) throw Error("MPI has already ended in this process");
  if (!initialized) {
    int provided = 0;
    if (MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
      throw Error("MPI could not be started");
    }
    // Set only when this Session started MPI; the destructor leaves MPI running if someone else
    // did.
    owner_ = true;
  }
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
}

Session::~Session() {
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (owner_ && !finalized) MPI_Finalize();
}

// A collective call: every rank must make it, and rank 0's values replace those of the others.
void BroadcastInputs(Session&, mc::SimulationParams& params, std::vector<mc::GridPoint>& points,
                     std::uint32_t& libraryState) {
  // The points are sent as a flat run of doubles, which holds only while a GridPoint is exactly
  // three of them without padding.
  static_assert(sizeof(mc::GridPoint) == 3 * sizeof(double));
  // Every field of the setup, the gain included, travels to the ranks.
  static_assert(sizeof(mc::CalibrationSetup) == mc::kDetectorCount * 9 * sizeof(double));
  double scalars[2] = {params.activity_uci, params.count_time_s};
  int ints[3] = {params.histories, static_cast<int>(points.size()), static_cast<int>(params.model)};
  MPI_Bcast(scalars, 2, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  MPI_Bcast(ints, 3, MPI_INT, 0, MPI_COMM_WORLD);
  MPI_Bcast(params.setup.data(), mc::kDetectorCount * 9, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  MPI_Bcast(&libraryState, 1, MPI_UINT32_T, 0, MPI_COMM_WORLD);
  params.activity_uci = scalars[0];
  params.count_time_s = scalars[1];
  params.histories = ints[0];
  params.model = static_cast<mc::PhotonModel>(ints[2]);
  // The count has to arrive first, so that a receiving rank has room for the coordinates: 5 points
  // make 15 doubles.
  points.resize(static_cast<std::size_t>(ints[1]));
  MPI_Bcast(points.data(), 3 * ints[1], MPI_DOUBLE, 0, MPI_COMM_WORLD);
  // The kernel variants agree only to rounding: all ranks take the narrowest.
  const int mine = static_cast<int>(mc::ActiveKernelIsa());
  int common = mine;
  // Taking the minimum relies on KernelIsa values growing from narrow to wide. If the ranks report
  // 2, 1 and 2, all settle on 1 and the two that reported 2 are forced down.
  MPI_Allreduce(&mine, &common, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  if (common != mine) mc::ForceKernelIsa(static_cast<mc::KernelIsa>(common));
}

// Runs this rank's share, exchanges outcomes, then gathers the results on rank 0. Every rank must
// call it with the same inputs, and no rank throws before the outcomes are exchanged, or the
// others would wait in a collective call.
std::vector<std::vector<double>> ComputeEfficiencies(Session& session,
                                                     const mc::SimulationParams& params,
                                                     const std::vector<mc::GridPoint>& points,
                                                     std::uint32_t libraryState,
                                                     const mc::RunControl& control) {
  const int rank = session.rank(), size = session.size();
  const int n = static_cast<int>(points.size());
  // Merges both reasons to end early, a peer's message and the caller's own cancel flag, into the
  // one flag the engine is given. ownCancel records which of them it was.
  std::atomic<bool> stop{false};
  bool ownCancel = false;
  StopMessages stops;
  auto interrupted = [&] { return control.cancel != nullptr && control.cancel->load(); };
  mc::RunControl local = control;
  local.share = mc::RunShare{rank, size};
  local.cancel = &stop;
  // This callback makes MPI calls, so it has to run on the thread that made the Session.
  local.progress = [&](int detector, double fraction) {
    if (stops.Poll()) stop.store(true);
    if (interrupted()) {
      ownCancel = true;
      stop.store(true);
    }
    if (rank == 0 && control.progress) control.progress(detector, fraction);
  };

  int status = kOk;
  std::string message;
  std::vector<std::vector<double>> efficiency;
  try {
    // Each rank starts from the same generator state; only the share differs between them.
    mc::LibraryRand library{libraryState};
    efficiency = mc::ComputeEfficiencies(params, points, library, local);
    // Catches a cancel that came after the last progress tick; the finished share is then given
    // up.
    if (interrupted()) ownCancel = true;
    if (ownCancel) throw Cancelled();
  } catch (const Cancelled&) {
    status = ownCancel || interrupted() ? kCancelled : kStoppedByPeer;
  } catch (const std::exception& e) {
    status = kFailed;
    message = e.what();
  }
  // A rank stopped by a peer sends nothing, because that peer has already told every other rank.
  const int sent = status >= kCancelled ? 1 : 0;
  if (sent) stops.SendToAll(rank, size);

  // Every rank learns every outcome; the stop messages are settled first.
  const int mineOut[2] = {status, sent};
  // Rank r's status is at 2r and its sent flag at 2r + 1.
  std::vector<int> all(2 * static_cast<std::size_t>(size));
  MPI_Allgather(mineOut, 2, MPI_INT, all.data(), 2, MPI_INT, MPI_COMM_WORLD);
  int worst = kOk, failedRank = -1, expected = 0;
  for (int r = 0; r < size; ++r) {
    worst = std::max(worst, all[2 * r]);
    if (all[2 * r] == kFailed && failedRank < 0) failedRank = r;
    // If, of four ranks, rank 1 fails and rank 3 is cancelled, ranks 0 and 2 expect two messages
    // and ranks 1 and 3 expect one each.
    if (r != rank) expected += all[2 * r + 1];
  }
  // Must come before any of the throws below: the send buffer and requests belong to `stops`,
  // which ends with this function.
  stops.Drain(expected);
  if (worst == kFailed) {
    // A failure outranks a cancel. Each failed rank throws its own message, rank 0 otherwise names
    // the lowest failed rank, and the remaining ranks throw PeerStopped, whose argument is false
    // for a failure and true for a cancel.
    if (status == kFailed) {
      throw Error(rank == 0 ? message : "rank " + std::to_string(rank) + ": " + message);
    }
    if (rank == 0) {
      throw Error("the simulation failed on rank " + std::to_string(failedRank) +
                  " (see its message); the earlier files are unchanged");
    }
    throw PeerStopped(false);
  }
  if (worst != kOk) {
    if (rank == 0) throw Cancelled();
    throw PeerStopped(true);
  }

  // Rank 0 gathers the shares, each packed detector by detector.
  const std::vector<double> packed = mc::PackShare(efficiency, local.share);
  std::vector<int> counts, offsets;
  std::vector<double> gathered;
  // MPI reads the receive arguments on the root alone, so the other ranks leave them empty. Counts
  // of 24, 24 and 12 give offsets 0, 24 and 48 and a buffer of 60 doubles.
  if (rank == 0) {
    int offset = 0;
    for (int r = 0; r < size; ++r) {
      counts.push_back(mc::SharePointCount(n, mc::RunShare{r, size}) * mc::kDetectorCount);
      offsets.push_back(offset);
      offset += counts.back();
    }
    gathered.resize(static_cast<std::size_t>(offset));
  }
  // The size each rank packs must equal the count rank 0 worked out for it, so PackShare and
  // SharePointCount have to agree on the split.
  MPI_Gatherv(packed.data(), static_cast<int>(packed.size()), MPI_DOUBLE, gathered.data(),
              counts.data(), offsets.data(), MPI_DOUBLE, 0, MPI_COMM_WORLD);
  if (rank != 0) return {};
  std::vector<std::vector<double>> whole(mc::kDetectorCount, std::vector<double>(n));
  for (int r = 0; r < size; ++r) {
    mc::UnpackShare(gathered.data() + offsets[r], mc::RunShare{r, size}, whole);
  }
  return whole;
}

// Rank 0 alone prepares the run and writes the files; the other ranks get their inputs by
// broadcast and only compute. Every rank ends with library.state moved past the run.
void RunSimulation(Session& session, const std::function<mc::SimulationParams()>& prepare,
                   const mc::SimulationFiles& files, mc::LibraryRand& library,
                   const mc::RunControl& control) {
  const bool root = session.rank() == 0;
  std::unique_ptr<mc::CalibrationRun> run;
  mc::SimulationParams params;
  std::vector<mc::GridPoint> points;
  std::uint32_t libraryState = library.state;
  std::exception_ptr failure;
  if (root) {
    try {
      params = prepare();
      run = std::make_unique<mc::CalibrationRun>(params, files, library.state);
      points = run->points();
    } catch (...) {
      // Held back rather than thrown at once, because the other ranks are already heading for the
      // broadcast of `ready` and would wait there forever.
      failure = std::current_exception();
    }
  }
  int ready = failure ? 0 : 1;
  MPI_Bcast(&ready, 1, MPI_INT, 0, MPI_COMM_WORLD);
  if (!ready) {
    if (root) std::rethrow_exception(failure);
    throw PeerStopped(false);
  }
  // Read before BroadcastInputs, which may force a narrower kernel on this rank.
  const mc::KernelIsa before = mc::ActiveKernelIsa();
  BroadcastInputs(session, params, points, libraryState);
  if (root && mc::ActiveKernelIsa() != before) {
    std::fprintf(stderr,
                 "rpt: the ranks' processors differ; every rank uses the %s kernel, as a single "
                 "process forced to it would\n",
                 mc::KernelIsaName(mc::ActiveKernelIsa()));
  }
  std::vector<std::vector<double>> efficiency =
      ComputeEfficiencies(session, params, points, libraryState, control);
  if (!root) {
    // These ranks have no CalibrationRun to ask, so they advance the state by points * histories *
    // detectors: 2 points of 1000 histories move it by 2000 * kDetectorCount. The cast comes first
    // so that the product is formed in 64 bits.
    library.state =
        mc::LibraryRand::Advance(libraryState, static_cast<std::uint64_t>(points.size()) *
                                                   params.histories * mc::kDetectorCount);
    return;
  }
  run->SetEfficiencies(std::move(efficiency));
  run->WriteFiles(control);
  // Assigned last, so an exception while writing the files skips it.
  library.state = run->LibraryStateAfter();
}

}  // namespace rpt::cluster
