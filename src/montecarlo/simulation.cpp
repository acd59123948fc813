#include "montecarlo/simulation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>

#include "montecarlo/efficiency.h"
#include "montecarlo/fast_kernel.h"
#include "util/atomic_file.h"
#include "util/c_locale.h"
#include "util/error.h"
#include "util/format.h"
#include "util/parallel_for.h"
#include "util/physical_limits.h"
#include "util/text_table.h"

namespace rpt::montecarlo {

namespace {

constexpr const char* kJoinedHeaderFormat =
    "%5s%9s%9s%16s%13s%13s%13s%13s%13s%13s%13s%13s%13s%13s%13s\n\n";

DetectorGeometry GeometryOf(const DetectorSetup& d) {
  return DetectorGeometry{d.x_cm / 100.0, d.y_cm / 100.0, d.z_cm / 100.0};
}

void CheckCancel(const RunControl& control) {
  if (control.cancel != nullptr && control.cancel->load()) throw Cancelled();
}

void CheckFolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) {
    ThrowFileError(parent.string(), "folder does not exist (needed for " +
                                        std::filesystem::path(path).filename().string() + ")");
  }
}

void AppendJoinedHeader(std::string& out) {
  AppendFormat(out, kJoinedHeaderFormat, "X", "Y", "Z", "MC-S01", "MC-S02", "MC-S03", "MC-S04",
               "MC-S05", "MC-S06", "MC-S07", "MC-S08", "MC-S09", "MC-S10", "MC-S11", "MC-S12");
}

void WriteText(AtomicFile& file, const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) {
    ThrowFileError(file.path(), "could not be written completely");
  }
}

}  // namespace

void AppendJoinedRecord(std::string& out, const GridPoint& p, const double* counts) {
  AppendFixed(out, p.x, 1, 5, true);
  out += ' ';
  AppendFixed(out, p.y, 1, 5, true);
  out += ' ';
  AppendFixed(out, p.z, 1, 5, true);
  out += ' ';
  for (int d = 0; d < kDetectorCount; ++d) {
    AppendFixed(out, counts[d], 12, 5, true);
    out += ' ';
  }
  out += '\n';
}

void AppendSimCountRecord(std::string& out, const GridPoint& p, double efficiency, double counts) {
  AppendFixed(out, p.x, 13, 8, true);
  AppendFixed(out, p.y, 13, 8, true);
  AppendFixed(out, p.z, 13, 8, true);
  AppendFixed(out, efficiency, 20, 8, true);
  out += ' ';
  AppendFixed(out, counts, 15, 8, true);
  out += " \n";
}

SimulationFiles DefaultSimulationFiles(const std::string& joinedPath) {
  SimulationFiles files;
  for (int d = 1; d <= kDetectorCount; ++d) files.sim[d - 1] = SimCountFileName(d);
  files.joined = joinedPath;
  return files;
}

void CheckSetup(const CalibrationSetup& setup) {
  for (int d = 0; d < kDetectorCount; ++d) {
    for (const double v : {setup[d].x_cm, setup[d].y_cm, setup[d].z_cm}) {
      if (!(std::fabs(v) <= kMaxDetectorPositionCm)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", v);
        throw Error("detector " + std::to_string(d + 1) + " lies at " + text +
                    " cm, outside -1000 to 1000 cm (10 m either way)");
      }
    }
    if (setup[d].x_cm == 0 && setup[d].y_cm == 0) {
      throw Error("detector " + std::to_string(d + 1) +
                  " lies on the vessel axis (x = y = 0); its direction is undefined");
    }
  }
}

namespace {

using Geometries = std::array<DetectorGeometry, kDetectorCount>;

Geometries GeometriesOf(const CalibrationSetup& setup) {
  Geometries g;
  for (int d = 0; d < kDetectorCount; ++d) g[d] = GeometryOf(setup[d]);
  return g;
}

// The point ranges [first, first + count) of the share, in grid order, cut
// into pieces of at most `piece` points.
std::vector<std::pair<int, int>> ShareRanges(int n, RunShare share, int piece) {
  std::vector<std::pair<int, int>> ranges;
  const int block = share.count <= 1 ? std::max(n, 1) : kShareBlock;
  for (long long b = share.index; b * block < n; b += std::max(1, share.count)) {
    const int end = static_cast<int>(std::min<long long>(n, (b + 1) * block));
    for (int first = static_cast<int>(b * block); first < end; first += piece) {
      ranges.emplace_back(first, std::min(piece, end - first));
    }
  }
  return ranges;
}

void CheckRun(const SimulationParams& params, const RunControl& control) {
  if (params.histories < 1) {
    throw Error("histories per position must be at least 1, not " +
                std::to_string(params.histories));
  }
  if (control.share.count < 1 || control.share.index < 0 ||
      control.share.index >= control.share.count) {
    throw Error("run share " + std::to_string(control.share.index) + " of " +
                std::to_string(control.share.count) + " does not exist");
  }
}

// Efficiencies of detectors [firstDet, lastDet) (0-based) into eff, the
// library generator of the run starting at `libraryState`. Progress is
// reported as a fraction of all twelve detectors.
void ComputeDetectors(const SimulationParams& params, const Geometries& geometry,
                      const std::vector<GridPoint>& points, std::uint32_t libraryState,
                      int firstDet, int lastDet, const RunControl& control,
                      std::vector<std::vector<double>>& eff) {
  CheckRun(params, control);
  const int n = static_cast<int>(points.size());
  const int histories = params.histories;
  const std::uint64_t perDetector = static_cast<std::uint64_t>(n) * histories;
  auto report = [&](int detector, double fraction) {
    if (control.progress) control.progress(detector, fraction);
  };

  if (control.literal) {
    // Sequential within each range, whose generators start by jump-ahead
    // (the whole run is one range unless it is shared).
    const auto ranges = ShareRanges(n, control.share, std::max(n, 1));
    const int sharePoints = SharePointCount(n, control.share);
    for (int d = firstDet; d < lastDet; ++d) {
      const DetectorGeometry g = geometry[d];
      const std::uint32_t libStart = LibraryRand::Advance(libraryState, perDetector * d);
      int done = 0;
      for (const auto& [first, count] : ranges) {
        const std::uint64_t skip = static_cast<std::uint64_t>(first) * histories;
        UniformRand uniform{UniformRand::Advance(kUniformSeed, skip)};  // 2.0 at every detector run
        LibraryRand lib{LibraryRand::Advance(libStart, skip)};
        for (int i = first; i < first + count; ++i, ++done) {
          if ((done & 255) == 0) {
            CheckCancel(control);
            report(d + 1, (d + static_cast<double>(done) / sharePoints) / kDetectorCount);
          }
          eff[d][i] = LiteralModelEfficiency(params.model, g, params.setup[d].mu_per_m, points[i],
                                             uniform, lib, histories);
        }
      }
    }
    CheckCancel(control);
    report(lastDet, static_cast<double>(lastDet) / kDetectorCount);
    return;
  }

  // Work items: (detector, chunk of points), detector-major, each computed
  // from generator states found by jump-ahead and written into its own slots.
  // A chunk holds about as many histories whatever the count per position,
  // so progress and Ctrl-C stay prompt for long runs.
  int chunk = std::max(1, control.chunk);
  if (histories > kHistoryCount) {
    chunk = static_cast<int>(
        std::max<long long>(1, static_cast<long long>(chunk) * kHistoryCount / histories));
  }
  const auto ranges = ShareRanges(n, control.share, chunk);
  const int chunksPerDetector = std::max(1, static_cast<int>(ranges.size()));
  const int items = ranges.empty() ? 0 : chunksPerDetector * (lastDet - firstDet);
  std::array<std::uint32_t, kDetectorCount> libStart{};
  for (int d = 0; d < kDetectorCount; ++d) {
    libStart[d] = LibraryRand::Advance(libraryState, perDetector * d);
  }
  ParallelOptions options;
  options.threads = control.threads;
  options.cancel = control.cancel;
  // Progress is reported on the calling thread, so callbacks never run on a worker.
  options.progress = [&](int finished) {
    const double within = static_cast<double>(finished) / chunksPerDetector;
    report(std::min(lastDet, firstDet + static_cast<int>(within) + 1),
           (firstDet + within) / kDetectorCount);
  };
  const int done = ParallelFor(items, options, [&](int item) {
    const int d = firstDet + item / chunksPerDetector;
    const auto [first, count] = ranges[item % chunksPerDetector];
    const std::uint64_t skip = static_cast<std::uint64_t>(first) * histories;
    ModelEfficiencies(params.model, geometry[d], params.setup[d].mu_per_m, &points[first], count,
                      UniformRand::Advance(kUniformSeed, skip),
                      LibraryRand::Advance(libStart[d], skip), &eff[d][first], histories);
  });
  CheckCancel(control);
  if (done != items) throw Cancelled();
  report(lastDet, static_cast<double>(lastDet) / kDetectorCount);
}

}  // namespace

std::vector<std::vector<double>> ComputeEfficiencies(const SimulationParams& params,
                                                     const std::vector<GridPoint>& points,
                                                     LibraryRand& library,
                                                     const RunControl& control) {
  CheckSetup(params.setup);
  std::vector<std::vector<double>> eff(kDetectorCount, std::vector<double>(points.size()));
  ComputeDetectors(params, GeometriesOf(params.setup), points, library.state, 0, kDetectorCount,
                   control, eff);
  library.state = LibraryRand::Advance(
      library.state, static_cast<std::uint64_t>(points.size()) * params.histories * kDetectorCount);
  return eff;
}

int SharePointCount(int points, RunShare share) {
  int count = 0;
  for (const auto& range : ShareRanges(points, share, std::max(points, 1))) count += range.second;
  return count;
}

std::vector<double> PackShare(const std::vector<std::vector<double>>& efficiency, RunShare share) {
  const int n = efficiency.empty() ? 0 : static_cast<int>(efficiency[0].size());
  const auto ranges = ShareRanges(n, share, std::max(n, 1));
  std::vector<double> packed;
  packed.reserve(static_cast<std::size_t>(SharePointCount(n, share)) * efficiency.size());
  for (const auto& detector : efficiency) {
    for (const auto& [first, count] : ranges) {
      packed.insert(packed.end(), detector.begin() + first, detector.begin() + first + count);
    }
  }
  return packed;
}

void UnpackShare(const double* packed, RunShare share,
                 std::vector<std::vector<double>>& efficiency) {
  const int n = efficiency.empty() ? 0 : static_cast<int>(efficiency[0].size());
  const auto ranges = ShareRanges(n, share, std::max(n, 1));
  for (auto& detector : efficiency) {
    for (const auto& [first, count] : ranges) {
      std::copy(packed, packed + count, detector.begin() + first);
      packed += count;
    }
  }
}

std::string FormatSimCountFile(const std::vector<GridPoint>& points,
                               const std::vector<double>& efficiency, double countTime,
                               double activityBq, double deadTime) {
  const CLocaleScope c_locale;  // per call: workers do not inherit the caller's
  std::string out;
  out.reserve(points.size() * 80 + 80);
  AppendFormat(out, kSimCountHeaderFormat, "X", "Y", "Z", "Efficiency", "Counts");
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double counts = CountsOf(countTime, activityBq, deadTime, efficiency[i]);
    AppendSimCountRecord(out, points[i], efficiency[i], counts);
  }
  return out;
}

CalibrationRun::CalibrationRun(const SimulationParams& params, const SimulationFiles& files,
                               std::uint32_t libraryState)
    : params_(params), files_(files), libraryState_(libraryState) {
  CheckSetup(params_.setup);
  CheckRun(params_, RunControl{});
  CheckFolderOf(files_.joined);
  points_ = ReadGridFile(files_.grid, kGridPointCount);
  efficiency_.assign(kDetectorCount, std::vector<double>(points_.size()));
}

void CalibrationRun::ComputeDetector(int detector, const RunControl& control) {
  if (detector < 1 || detector > kDetectorCount) {
    throw Error("detector " + std::to_string(detector) + " is outside 1..12");
  }
  ComputeDetectors(params_, GeometriesOf(params_.setup), points_, libraryState_, detector - 1,
                   detector, control, efficiency_);
  computed_[detector - 1] = true;
}

std::uint32_t CalibrationRun::LibraryStateAfter() const {
  return LibraryRand::Advance(libraryState_, static_cast<std::uint64_t>(points_.size()) *
                                                 params_.histories * kDetectorCount);
}

void CalibrationRun::SetEfficiencies(std::vector<std::vector<double>> efficiency) {
  if (efficiency.size() != static_cast<std::size_t>(kDetectorCount)) {
    throw Error("efficiencies of " + std::to_string(efficiency.size()) + " detectors, 12 needed");
  }
  for (const auto& detector : efficiency) {
    if (detector.size() != points_.size()) {
      throw Error("efficiencies of " + std::to_string(detector.size()) + " points, " +
                  std::to_string(points_.size()) + " needed");
    }
  }
  efficiency_ = std::move(efficiency);
  computed_.fill(true);
}

// The files of a run being written and what each detector's file handed
// back. Created first, in order, so a missing folder or a full disk is found
// before any formatting; nothing replaces an earlier file before CommitAll,
// and dropping it removes every temporary.
struct CalibrationRun::Output {
  std::vector<std::unique_ptr<AtomicFile>> files;  // the twelve, then the joined file
  std::vector<AtomicFile*> all;                    // the same, then the sidecar
  std::unique_ptr<AtomicFile> sidecar;
  // Each detector's printed counts read back (the joined counts are the
  // printed ones, as the joiner reads them), [point][detector].
  std::vector<double> counts;
  // Errors are raised in the order the files were handled one by one: every
  // read-back before any write, and a file's closing (its data made durable)
  // where the commit would have closed it.
  std::array<std::exception_ptr, kDetectorCount> read_errors, write_errors, close_errors;
  std::array<bool, kDetectorCount> filed{};
  // The file being written on a helper while the caller computes on; waited
  // for before anything above is destroyed.
  std::future<void> pending;
  ~Output() {
    if (pending.valid()) pending.wait();
  }
};

CalibrationRun::~CalibrationRun() = default;

void CalibrationRun::OpenOutput() {
  if (output_) return;
  auto out = std::make_unique<Output>();
  for (int d = 0; d < kDetectorCount; ++d) {
    out->files.push_back(std::make_unique<AtomicFile>(files_.sim[d]));
    out->all.push_back(out->files.back().get());
  }
  out->files.push_back(std::make_unique<AtomicFile>(files_.joined));
  out->all.push_back(out->files.back().get());
  if (!files_.provenance.empty()) {
    out->sidecar = std::make_unique<AtomicFile>(ProvenancePath(files_.joined));
    out->all.push_back(out->sidecar.get());
  }
  out->counts.assign(points_.size() * kDetectorCount, 0.0);
  output_ = std::move(out);
}

void CalibrationRun::DetectorFile(Output& out, int d, bool close) {
  // A detector's gain scales the model's efficiency (a real detector's
  // crystal and discriminator differ from the model's); with gain 1 the
  // model's values are written untouched.
  const double gain = params_.setup[d].gain;
  std::vector<double> scaled;
  if (gain != 1.0) {
    scaled = efficiency_[d];
    for (double& e : scaled) e *= gain;
  }
  const std::string text = FormatSimCountFile(
      points_, gain != 1.0 ? scaled : efficiency_[d], params_.count_time_s,
      kBecquerelPerMicrocurie * params_.activity_uci, params_.setup[d].dead_time_s);
  try {
    TextTable table = TextTable::FromText(files_.sim[d], text);
    table.SkipWords(5);
    for (std::size_t i = 0; i < points_.size(); ++i) {
      const char* what = "count record";
      for (int field = 0; field < 4; ++field) table.ReadDouble(what);
      out.counts[i * kDetectorCount + d] = table.ReadDouble(what);
    }
  } catch (...) {
    out.read_errors[d] = std::current_exception();
    return;
  }
  try {
    WriteText(*out.files[d], text);
  } catch (...) {
    out.write_errors[d] = std::current_exception();
    return;
  }
  if (!close) return;
  try {
    out.files[d]->Close();
  } catch (...) {
    out.close_errors[d] = std::current_exception();
  }
}

void CalibrationRun::StartDetectorFile(int d) {
  // Formatted, written and made durable on a helper while the caller
  // computes the next detector, so that little of the file work (and none of
  // the waiting for the disk) is left after the last one. One file at a time
  // is in hand.
  Output& out = *output_;
  if (out.pending.valid()) out.pending.get();
  out.filed[d] = true;
  Output* files = &out;  // not output_: a dropped run waits for the helper after clearing it
  out.pending = std::async(std::launch::async, [this, files, d] { DetectorFile(*files, d, true); });
}

void CalibrationRun::ComputeDetectorAndFile(int detector, const RunControl& control) {
  try {
    OpenOutput();
    ComputeDetector(detector, control);
    StartDetectorFile(detector - 1);
  } catch (...) {
    output_.reset();
    throw;
  }
}

void CalibrationRun::FinishFiles(const RunControl& control) {
  try {
    Finish(control);
  } catch (...) {
    output_.reset();
    throw;
  }
  output_.reset();
}

void CalibrationRun::WriteFiles(const RunControl& control) { Write(control, false); }

void CalibrationRun::ComputeAndWriteFiles(const RunControl& control) { Write(control, true); }

void CalibrationRun::Write(const RunControl& control, bool compute) {
  if (compute) {
    for (int d = 1; d <= kDetectorCount; ++d) ComputeDetectorAndFile(d, control);
  }
  FinishFiles(control);
}

void CalibrationRun::Finish(const RunControl& control) {
  const CLocaleScope c_locale;
  for (int d = 0; d < kDetectorCount; ++d) {
    if (!computed_[d]) throw Error("detector " + std::to_string(d + 1) + " was not simulated");
  }
  OpenOutput();
  Output& out = *output_;
  const std::vector<GridPoint>& points = points_;
  const auto& eff = efficiency_;
  if (out.pending.valid()) out.pending.get();
  // The files no helper took (efficiencies computed elsewhere or the
  // detectors computed one by one): one detector per item, closed by the commit.
  std::vector<int> left;
  for (int d = 0; d < kDetectorCount; ++d) {
    if (!out.filed[d]) left.push_back(d);
  }
  ParallelOptions options;
  options.threads = control.threads;
  ParallelFor(static_cast<int>(left.size()), options,
              [&](int item) { DetectorFile(out, left[item], false); });
  for (const auto& error : out.read_errors) {
    if (error) std::rethrow_exception(error);
  }
  for (const auto& error : out.write_errors) {
    if (error) std::rethrow_exception(error);
  }
  const std::vector<double>& counts = out.counts;
  // A number that is not finite (a detector far beyond any setup, a broken
  // model) would be written as "nan" and refused by every reader later: the
  // earlier calibration stays instead (nothing is committed).
  for (int d = 0; d < kDetectorCount; ++d) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (!std::isfinite(eff[d][i]) || !std::isfinite(counts[i * kDetectorCount + d])) {
        char where[96];
        std::snprintf(where, sizeof where, "(%g, %g, %g)", points[i].x, points[i].y, points[i].z);
        throw Error("detector " + std::to_string(d + 1) +
                    ": the simulation gave no finite efficiency at grid point " + where +
                    "; no calibration file was replaced");
      }
    }
  }
  // The joined rows in consecutive parts, each formatted on its own.
  constexpr int kParts = 8;
  std::array<std::string, kParts> parts;
  ParallelFor(kParts, options, [&](int part) {
    const std::size_t begin = points.size() * part / kParts;
    const std::size_t end = points.size() * (part + 1) / kParts;
    std::string& text = parts[part];
    if (part == 0) AppendJoinedHeader(text);
    text.reserve((end - begin) * 200 + 200);
    for (std::size_t i = begin; i < end; ++i) {
      AppendJoinedRecord(text, points[i], &counts[i * kDetectorCount]);
    }
  });
  for (const std::string& part : parts) WriteText(*out.files.back(), part);
  if (out.sidecar) WriteText(*out.sidecar, ProvenanceJson(files_.provenance));
  CheckCancel(control);
  for (const auto& error : out.close_errors) {
    if (error) std::rethrow_exception(error);
  }
  CommitAll(out.all);
}

void RunSimulation(const SimulationParams& params, const SimulationFiles& files,
                   LibraryRand& library, const RunControl& control) {
  CalibrationRun run(params, files, library.state);
  run.ComputeAndWriteFiles(control);
  library.state = run.LibraryStateAfter();
}

void MonteCarlo(double xd, double yd, double zd, int detector, double deadTime, double mu,
                double activityUci, double countTime, const std::string& gridPath,
                const std::string& outPath, LibraryRand& library, const RunControl& control) {
  const CLocaleScope c_locale;
  SimCountFileName(detector);  // checks 1..12
  if (xd == 0 && yd == 0) {
    throw Error("detector " + std::to_string(detector) +
                " lies on the vessel axis (x = y = 0); its direction is undefined");
  }
  const std::vector<GridPoint> points = ReadGridFile(gridPath, kGridPointCount);
  // The run machinery works on a full setup; the other rows are never used.
  SimulationParams params;
  params.activity_uci = activityUci;
  params.count_time_s = countTime;
  params.setup[0].dead_time_s = deadTime;
  params.setup[0].mu_per_m = mu;
  Geometries geometry{};
  geometry[0] = DetectorGeometry{xd, yd, zd};
  std::vector<std::vector<double>> eff(kDetectorCount, std::vector<double>(points.size()));
  RunControl single = control;  // progress as a fraction of this one detector
  if (control.progress) {
    single.progress = [&control](int, double fraction) {
      control.progress(1, std::min(1.0, fraction * kDetectorCount));
    };
  }
  ComputeDetectors(params, geometry, points, library.state, 0, 1, single, eff);
  AtomicFile file(outPath);
  WriteText(file, FormatSimCountFile(points, eff[0], countTime,
                                     kBecquerelPerMicrocurie * activityUci, deadTime));
  file.Commit();
  library.state = LibraryRand::Advance(library.state,
                                       static_cast<std::uint64_t>(points.size()) * kHistoryCount);
}

void JoinFiles(const SimulationFiles& files) {
  const CLocaleScope c_locale;
  CheckFolderOf(files.joined);
  TextTable grid(files.grid);
  grid.SkipWords(5);
  std::vector<std::unique_ptr<TextTable>> sims;
  for (const std::string& path : files.sim) {
    sims.push_back(std::make_unique<TextTable>(path));
    sims.back()->SkipWords(5);
  }
  std::string out;
  AppendJoinedHeader(out);
  for (int record = 1; !grid.AtEnd(); ++record) {
    const std::string gridWhat = "grid record " + std::to_string(record);
    grid.ReadInt(gridWhat.c_str());
    grid.ReadFloat(gridWhat.c_str());
    GridPoint p;
    p.x = grid.ReadDouble(gridWhat.c_str(), "X", -kMaxCoordinateM, kMaxCoordinateM);
    p.y = grid.ReadDouble(gridWhat.c_str(), "Y", -kMaxCoordinateM, kMaxCoordinateM);
    p.z = grid.ReadDouble(gridWhat.c_str(), "Z", -kMaxCoordinateM, kMaxCoordinateM);
    const std::string what = "count record " + std::to_string(record);
    double counts[kDetectorCount];
    for (int d = 0; d < kDetectorCount; ++d) {
      for (int field = 0; field < 4; ++field) sims[d]->ReadFloat(what.c_str());
      counts[d] = sims[d]->ReadDouble(what.c_str(), "simulated count", 0.0, kNoUpperLimit);
    }
    AppendJoinedRecord(out, p, counts);
  }
  AtomicFile file(files.joined);
  WriteText(file, out);
  file.Commit();
}

}  // namespace rpt::montecarlo
