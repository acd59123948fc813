#pragma once
// The reconstruction methods, by name, and the one entry every caller runs
// them through: the panel, the batch tool and the online display look a
// method up here and hand it a request; none of them knows a method's
// inputs beyond the request's fields.
//
// A method is one MethodEntry, defined in the method's own file and listed
// once in method.cpp. It reads its input file, writes the coordinate file
// and its companions through CoordinateSet, and says in the outcome how
// many positions it wrote, how many kept the previous one, and how its fits
// ended. A method that can follow the tracer live also gives an online
// tracker: one position per sampling tick.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reconstruction/carpt.h"
#include "reconstruction/likelihood.h"
#include "reconstruction/relative_counts.h"
#include "util/provenance.h"

namespace rpt::reconstruction {

// The file a method reconstructs from.
enum class MethodInput {
  kRelativeCounts,  // "RealRelativeCounts.txt" (measured relative counts)
  kCounts,          // a count file of absolute counts
};

struct ReconstructionRequest {
  std::string input_path;       // as the method's MethodInput says
  std::string coordinate_path;  // the new coordinate file (its companions go beside it)
  std::string map_path;         // "SimRelativeCounts.txt" (map search)
  std::string video_path;       // "Video.txt" (map search and CARPT)
  // Solves one record with CARPT, called once per record (see ReconstructionJob).
  std::function<CarptResult(const Counts12& relative_counts)> carpt;
  // The calibration's response model (likelihood methods).
  std::shared_ptr<const ResponseModel> model;
  LikelihoodOptions likelihood;
  double sampling_time_s = 0;  // 0: from the records' time stamps
  // Called with each record's position (metres) before its line is written.
  std::function<void(double x, double y, double z)> on_position;
  // Written beside the coordinate file with it (empty: no sidecar).
  rpt::Provenance provenance;
  // Long runs (the likelihood methods) call `progress` with the share done,
  // 0 to 1, on the calling thread, and stop with rpt::Cancelled, writing
  // nothing, once *cancel is set. Both optional; the other methods ignore them.
  std::function<void(double fraction)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct ReconstructionOutcome {
  long records = 0;
  long kept_previous = 0;  // records that kept the previous position
  // Records with a position that their own counts contradict (a reason in
  // the uncertainty companion); the summaries count them with kept_previous.
  long flagged = 0;
  std::vector<std::string> companions;  // files written beside the coordinate file
  // How the method's fits ended, for the summaries; empty for a method
  // without an iterative fit.
  std::string fits;
  // Method-specific figures (the trajectory fit's chosen prior), for the summaries.
  std::string details;
};

// One tick of the online display.
struct OnlineSample {
  Counts12 shares{};    // each detector's share of the sample's total
  SampleCounts counts;  // the sample's counts and counting time
};

struct OnlineFix {
  bool show = false;           // false: keep what is shown
  double x = 0, y = 0, z = 0;  // metres
  bool fitted = false;         // methods with an uncertainty: a fit was made
  std::array<double, 9> covariance{};
};

// What the online trackers need from the station, asked on every tick so
// that a change of the panel takes effect with the next sample.
struct OnlineContext {
  std::string map_path;
  std::function<CarptResult(const Counts12& shares)> carpt;
  std::function<std::shared_ptr<const ResponseModel>()> model;
  std::function<LikelihoodOptions()> likelihood;
};

class OnlineTracker {
 public:
  virtual ~OnlineTracker() = default;
  // Throws rpt::Error when an input (the map, the calibration) is unusable.
  virtual OnlineFix Track(const OnlineSample& sample) = 0;
};

struct MethodEntry {
  std::string_view name;   // as the batch tool takes it: "map", "carpt", ...
  std::string_view title;  // as summaries say it: "Map search", "CARPT", ...
  MethodInput input = MethodInput::kRelativeCounts;
  // Writes the coordinate file and its companions; throws rpt::Error and
  // then leaves every earlier file as it was.
  ReconstructionOutcome (*run)(const ReconstructionRequest& request) = nullptr;
  // Null for a method that cannot follow the tracer live.
  std::unique_ptr<OnlineTracker> (*online)(const OnlineContext& context) = nullptr;
  bool has_uncertainty = false;  // its online fixes carry a covariance
};

// Every method, in the order the batch tool lists them.
const std::vector<const MethodEntry*>& Methods();
// Null when no method has this name.
const MethodEntry* FindMethod(std::string_view name);
// Throws rpt::Error naming the known methods.
const MethodEntry& MethodNamed(std::string_view name);

// Each method's entry, defined in its own file.
extern const MethodEntry kMapMethod;         // reconstruct.cpp
extern const MethodEntry kCarptMethod;       // reconstruct.cpp
extern const MethodEntry kLikelihoodMethod;  // likelihood_run.cpp
extern const MethodEntry kTrajectoryMethod;  // likelihood_run.cpp

}  // namespace rpt::reconstruction
