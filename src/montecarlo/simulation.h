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
#include <string>
#include <vector>

#include "montecarlo/generators.h"
#include "montecarlo/grid.h"
#include "montecarlo/photon_model.h"
#include "montecarlo/response.h"
#include "montecarlo/setup_file.h"

namespace rpt::montecarlo {

struct SimulationFiles {
  std::string grid = kGridFileName;
  std::array<std::string, kDetectorCount> sim;  // MCSimSen01.txt .. MCSimSen12.txt
  std::string joined;
};
// The program's files: grid and simulated-count files in the working
// directory, the joined file at `joinedPath` (the caller maps
// rpt::workspace::JoinedFilePath()).
SimulationFiles DefaultSimulationFiles(const std::string& joinedPath);

struct SimulationParams {
  double activity_uci = 0;  // A = 37000 x activity, Bq
  double count_time_s = 0;
  CalibrationSetup setup{};
  PhotonModel model = PhotonModel::kDocumented;  // same files and formats either way
};

struct RunControl {
  int threads = 0;       // 0: one per core
  bool literal = false;  // the sequential oracle instead of the fast path
  int chunk = 64;        // grid points per work item (any value gives the same bits)
  // Called on the calling thread: detector (1..12) being computed and the
  // fraction of the whole run done.
  std::function<void(int detector, double fraction)> progress;
  const std::atomic<bool>* cancel = nullptr;  // set -> rpt::Cancelled, nothing replaced
};

// Per-detector efficiencies, [detector][point], for the first `points.size()`
// grid points. The library generator starts at `library` and advances by 1001
// draws per point and detector; on success `library` holds the state after
// the run, on failure or cancellation it is unchanged.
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
  // Efficiencies of detector 1..12 (any order; each starts its generators by
  // jump-ahead). Progress fractions passed to `control` are of the whole run.
  void ComputeDetector(int detector, const RunControl& control);
  // Formats and writes the twelve simulated-count files and the joined file.
  // Every detector must have been computed.
  void WriteFiles(const RunControl& control);
  // The library generator's state once the run is complete.
  std::uint32_t LibraryStateAfter() const;

 private:
  SimulationParams params_;
  SimulationFiles files_;
  std::uint32_t libraryState_;
  std::vector<GridPoint> points_;
  std::vector<std::vector<double>> efficiency_;
  std::array<bool, kDetectorCount> computed_{};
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

}  // namespace rpt::montecarlo
