#pragma once
// The calibration run: the response of all twelve detectors over the grid,
// the twelve simulated-count files and the joined count file.
//
// Joined file "MonteCarloSim.txt": header
// "%5s%9s%9s%16s%13s ... %13s\n\n" (X Y Z MC-S01 .. MC-S12), then one row per
// grid point "%+1.5f %+1.5f %+1.5f" and twelve " %+12.5f", then " \n". The
// counts are those printed in the simulated-count files, read back, exactly
// as the joiner reading those files gets them.
//
// All outputs are written to temporary names and renamed together at the
// end: a failed or cancelled run leaves every previous file intact.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "montecarlo/constants.h"
#include "montecarlo/generators.h"
#include "montecarlo/grid.h"
#include "montecarlo/photon_model.h"
#include "montecarlo/response.h"
#include "montecarlo/setup_file.h"
#include "util/provenance.h"

namespace rpt::montecarlo {

struct SimulationFiles {
  std::string grid = kGridFileName;
  std::array<std::string, kDetectorCount> sim;  // MCSimSen01.txt .. MCSimSen12.txt
  std::string joined;
  // When given (a kind set), the run's provenance sidecar beside the joined
  // file (util/provenance.h), replaced together with the thirteen files.
  Provenance provenance;
};
// The program's files: grid and simulated-count files in the working
// directory, the joined file at `joinedPath` (the caller maps
// rpt::workspace::JoinedFilePath()).
SimulationFiles DefaultSimulationFiles(const std::string& joinedPath);

struct SimulationParams {
  double activity_uci = 0;  // A = 37000 x activity, Bq
  double count_time_s = 0;
  CalibrationSetup setup{};
  // Photon histories per grid position (>= 1). Each position draws this many
  // values of each generator, so the streams run on exactly as the documented
  // algorithm would with a longer history loop; 1001 gives the documented files.
  int histories = kHistoryCount;
  PhotonModel model = PhotonModel::kDocumented;  // same files and formats either way
};

// The part of a run one of several cooperating processes computes (a run
// split over a cluster): the grid points are dealt round-robin in blocks of
// kShareBlock, share `index` of `count` taking blocks index, index + count,
// ... for every detector. Every point starts its generators by jump-ahead,
// so the values do not depend on how the run is shared.
struct RunShare {
  int index = 0;
  int count = 1;
};
inline constexpr int kShareBlock = 16;

// How many of the first `points` grid points the share holds.
int SharePointCount(int points, RunShare share);
// The share's efficiencies out of [detector][point], detector by detector,
// each detector's points in grid order (SharePointCount x 12 values).
std::vector<double> PackShare(const std::vector<std::vector<double>>& efficiency, RunShare share);
// Puts a packed share back into its slots of [detector][point].
void UnpackShare(const double* packed, RunShare share,
                 std::vector<std::vector<double>>& efficiency);

struct RunControl {
  int threads = 0;       // 0: one per core
  bool literal = false;  // the sequential oracle instead of the fast path
  int chunk = 64;        // grid points per work item (any value gives the same bits)
  // Called on the calling thread: detector (1..12) being computed and the
  // fraction of the whole run done.
  std::function<void(int detector, double fraction)> progress;
  const std::atomic<bool>* cancel = nullptr;  // set -> rpt::Cancelled, nothing replaced
  // Only the share's points are computed; the other slots are left as they
  // are. Progress fractions are of the share's work.
  RunShare share;
};

// Per-detector efficiencies, [detector][point], for the first `points.size()`
// grid points. The library generator starts at `library` and advances by 1001
// (params.histories) draws per point and detector; on success `library` holds
// the state after the whole run (whatever the share), on failure or
// cancellation it is unchanged.
std::vector<std::vector<double>> ComputeEfficiencies(const SimulationParams& params,
                                                     const std::vector<GridPoint>& points,
                                                     LibraryRand& library,
                                                     const RunControl& control);

// One calibration run taken a detector at a time, so that a front end can
// show which detector is running between steps (the panel's status text).
// Nothing is written before WriteFiles(), which replaces all thirteen files
// together; dropping the run half-way leaves every earlier file intact.
class CalibrationRun {
 public:
  // Checks the setup and the joined file's folder, reads 19,200 grid records.
  // `libraryState` is the library generator's state at the start of the run.
  CalibrationRun(const SimulationParams& params, const SimulationFiles& files,
                 std::uint32_t libraryState);
  ~CalibrationRun();
  // Efficiencies of detector 1..12 (any order; each starts its generators by
  // jump-ahead). Progress fractions passed to `control` are of the whole run.
  void ComputeDetector(int detector, const RunControl& control);
  // Formats and writes the twelve simulated-count files and the joined file.
  // Every detector must have been computed.
  void WriteFiles(const RunControl& control);
  // ComputeDetector for detectors 1..12, then WriteFiles, each detector's
  // file formatted and written while the next is computed: the same files,
  // errors and commit, less waiting.
  void ComputeAndWriteFiles(const RunControl& control);
  // The same taken a detector at a time (a front end's step per detector):
  // ComputeDetector, then the detector's file formatted and written on a
  // helper while the caller goes on; FinishFiles() once all twelve are done
  // writes the joined file and replaces the set (any detector computed
  // without its file gets it there). The files are opened at the first
  // step; an error or a cancellation drops them all, so does destroying the
  // run, and every earlier file stays.
  void ComputeDetectorAndFile(int detector, const RunControl& control);
  void FinishFiles(const RunControl& control);
  // The library generator's state once the run is complete.
  std::uint32_t LibraryStateAfter() const;

  // A run computed elsewhere (shared by several processes): the grid points
  // it reads, and the efficiencies of all twelve detectors, [detector][point],
  // to be written by WriteFiles.
  const std::vector<GridPoint>& points() const { return points_; }
  void SetEfficiencies(std::vector<std::vector<double>> efficiency);

 private:
  SimulationParams params_;
  SimulationFiles files_;
  std::uint32_t libraryState_;
  std::vector<GridPoint> points_;
  std::vector<std::vector<double>> efficiency_;
  std::array<bool, kDetectorCount> computed_{};
  struct Output;
  std::unique_ptr<Output> output_;  // the files while they are being written
  void Write(const RunControl& control, bool compute);
  void OpenOutput();
  void DetectorFile(Output& out, int d, bool close);
  void StartDetectorFile(int d);
  void Finish(const RunControl& control);
};

// The whole command: reads 19,200 grid records, simulates the twelve
// detectors, writes the twelve simulated-count files and the joined file.
// Throws rpt::Error (missing grid or folder, short grid, detector on the
// vessel axis, write failure) before replacing any file.
void RunSimulation(const SimulationParams& params, const SimulationFiles& files,
                   LibraryRand& library, const RunControl& control);

// The response run of one detector: its simulated-count file from the grid
// file (position in metres, dead time in s, contents coefficient per metre).
// The uniform generator restarts at 2.0; the library generator runs on from
// `library` (advanced by 1001 draws per grid point on success). Throws for a
// detector outside 1..12 or on the vessel axis, and for a missing or short
// grid file, before writing anything.
void MonteCarlo(double xd, double yd, double zd, int detector, double deadTime, double mu,
                double activityUci, double countTime, const std::string& gridPath,
                const std::string& outPath, LibraryRand& library, const RunControl& control);

// The record lines, each exactly its printf format, appended to `out`: a
// simulated-count record (kSimCountRecordFormat: x, y, z, efficiency,
// counts) and a joined record ("%+1.5f %+1.5f %+1.5f " of x, y, z, then
// "%+12.5f " for each of the twelve counts, then '\n').
void AppendSimCountRecord(std::string& out, const GridPoint& p, double efficiency, double counts);
void AppendJoinedRecord(std::string& out, const GridPoint& p, const double* counts);

// One simulated-count file's text from its points and efficiencies.
std::string FormatSimCountFile(const std::vector<GridPoint>& points,
                               const std::vector<double>& efficiency, double countTime,
                               double activityBq, double deadTime);

// Builds the joined file from the grid file and the twelve simulated-count
// files already on disk (the rows follow the grid file to its end). A short
// or unreadable file is reported with its name and line; nothing is written.
void JoinFiles(const SimulationFiles& files);

// Checks that no detector lies on the vessel axis (its azimuth would be
// undefined); throws naming the detector.
void CheckSetup(const CalibrationSetup& setup);

// The operator's numbers of a simulation: counting time and activity finite,
// greater than 0 and at most 1e6 (s, uCi). Throws rpt::Error naming the
// parameter (util/param_check.h); the setup tables are checked where read.
void ValidateSimulationParams(double count_time_s, double activity_uci);

}  // namespace rpt::montecarlo
