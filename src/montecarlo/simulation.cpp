#include "montecarlo/simulation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "montecarlo/efficiency.h"
#include "montecarlo/fast_kernel.h"
#include "util/atomic_file.h"
#include "util/c_locale.h"
#include "util/error.h"
#include "util/parallel_for.h"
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
  char line[256];
  std::snprintf(line, sizeof line, kJoinedHeaderFormat, "X", "Y", "Z", "MC-S01", "MC-S02", "MC-S03",
                "MC-S04", "MC-S05", "MC-S06", "MC-S07", "MC-S08", "MC-S09", "MC-S10", "MC-S11",
                "MC-S12");
  out += line;
}

void AppendJoinedRow(std::string& out, const GridPoint& p, const double* counts) {
  char line[320];
  int n = std::snprintf(line, sizeof line, "%+1.5f %+1.5f %+1.5f ", p.x, p.y, p.z);
  for (int d = 0; d < kDetectorCount; ++d) {
    n += std::snprintf(line + n, sizeof line - n, "%+12.5f ", counts[d]);
  }
  out.append(line, n);
  out += '\n';
}

void WriteText(AtomicFile& file, const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) {
    ThrowFileError(file.path(), "could not be written completely");
  }
}

}  // namespace

SimulationFiles DefaultSimulationFiles(const std::string& joinedPath) {
  SimulationFiles files;
  for (int d = 1; d <= kDetectorCount; ++d) files.sim[d - 1] = SimCountFileName(d);
  files.joined = joinedPath;
  return files;
}

void CheckSetup(const CalibrationSetup& setup) {
  for (int d = 0; d < kDetectorCount; ++d) {
    if (setup[d].x_cm == 0 && setup[d].y_cm == 0) {
      throw Error("detector " + std::to_string(d + 1) +
                  " lies on the vessel axis (x = y = 0); its direction is undefined");
    }
  }
}

namespace {

// Efficiencies of detectors [firstDet, lastDet) (0-based) into eff, the
// library generator of the run starting at `libraryState`. `done0` and
// `total` scale the progress fractions to the whole run.
using Geometries = std::array<DetectorGeometry, kDetectorCount>;

Geometries GeometriesOf(const CalibrationSetup& setup) {
  Geometries g;
  for (int d = 0; d < kDetectorCount; ++d) g[d] = GeometryOf(setup[d]);
  return g;
}

void ComputeDetectors(const SimulationParams& params, const Geometries& geometry,
                      const std::vector<GridPoint>& points, std::uint32_t libraryState,
                      int firstDet, int lastDet, const RunControl& control,
                      std::vector<std::vector<double>>& eff) {
  const int n = static_cast<int>(points.size());
  const std::uint64_t perDetector = static_cast<std::uint64_t>(n) * kHistoryCount;
  auto report = [&](int detector, double fraction) {
    if (control.progress) control.progress(detector, fraction);
  };

  if (control.literal) {
    for (int d = firstDet; d < lastDet; ++d) {
      const DetectorGeometry g = geometry[d];
      UniformRand uniform;  // 2.0 at every detector run
      LibraryRand lib{LibraryRand::Advance(libraryState, perDetector * d)};
      for (int i = 0; i < n; ++i) {
        if ((i & 255) == 0) {
          CheckCancel(control);
          report(d + 1, (d + static_cast<double>(i) / n) / kDetectorCount);
        }
        eff[d][i] = LiteralModelEfficiency(params.model, g, params.setup[d].mu_per_m, points[i],
                                           uniform, lib);
      }
    }
    CheckCancel(control);
    report(lastDet, static_cast<double>(lastDet) / kDetectorCount);
    return;
  }

  // Work items: (detector, chunk of points), detector-major, each computed
  // from generator states found by jump-ahead and written into its own slots.
  const int chunk = std::max(1, control.chunk);
  const int chunksPerDetector = std::max(1, (n + chunk - 1) / chunk);
  const int items = n == 0 ? 0 : chunksPerDetector * (lastDet - firstDet);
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
    const int first = (item % chunksPerDetector) * chunk;
    const int count = std::min(chunk, n - first);
    const std::uint64_t skip = static_cast<std::uint64_t>(first) * kHistoryCount;
    ModelEfficiencies(params.model, geometry[d], params.setup[d].mu_per_m, &points[first], count,
                      UniformRand::Advance(kUniformSeed, skip),
                      LibraryRand::Advance(libStart[d], skip), &eff[d][first]);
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
      library.state, static_cast<std::uint64_t>(points.size()) * kHistoryCount * kDetectorCount);
  return eff;
}

std::string FormatSimCountFile(const std::vector<GridPoint>& points,
                               const std::vector<double>& efficiency, double countTime,
                               double activityBq, double deadTime) {
  const CLocaleScope c_locale;  // per call: workers do not inherit the caller's
  std::string out;
  out.reserve(points.size() * 80 + 80);
  char line[160];
  std::snprintf(line, sizeof line, kSimCountHeaderFormat, "X", "Y", "Z", "Efficiency", "Counts");
  out += line;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double counts = CountsOf(countTime, activityBq, deadTime, efficiency[i]);
    const int n = std::snprintf(line, sizeof line, kSimCountRecordFormat, points[i].x, points[i].y,
                                points[i].z, efficiency[i], counts);
    out.append(line, n);
  }
  return out;
}

CalibrationRun::CalibrationRun(const SimulationParams& params, const SimulationFiles& files,
                               std::uint32_t libraryState)
    : params_(params), files_(files), libraryState_(libraryState) {
  CheckSetup(params_.setup);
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
  return LibraryRand::Advance(
      libraryState_, static_cast<std::uint64_t>(points_.size()) * kHistoryCount * kDetectorCount);
}

void CalibrationRun::WriteFiles(const RunControl& control) {
  const CLocaleScope c_locale;
  for (int d = 0; d < kDetectorCount; ++d) {
    if (!computed_[d]) throw Error("detector " + std::to_string(d + 1) + " was not simulated");
  }
  const std::vector<GridPoint>& points = points_;
  const auto& eff = efficiency_;
  const SimulationParams& params = params_;
  const SimulationFiles& files = files_;
  const double activityBq = kBecquerelPerMicrocurie * params.activity_uci;
  std::array<std::string, kDetectorCount> texts;
  // Formatting is a noticeable share of the run: one detector per item.
  ParallelOptions options;
  options.threads = control.threads;
  ParallelFor(kDetectorCount, options, [&](int d) {
    texts[d] = FormatSimCountFile(points, eff[d], params.count_time_s, activityBq,
                                  params.setup[d].dead_time_s);
  });
  // The joined counts are the printed ones read back, as the joiner reads them.
  std::vector<double> counts(points.size() * kDetectorCount);
  for (int d = 0; d < kDetectorCount; ++d) {
    TextTable text = TextTable::FromText(files.sim[d], texts[d]);
    text.SkipWords(5);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const char* what = "count record";
      for (int field = 0; field < 4; ++field) text.ReadDouble(what);
      counts[i * kDetectorCount + d] = text.ReadDouble(what);
    }
  }
  std::string joined;
  joined.reserve(points.size() * 200 + 200);
  AppendJoinedHeader(joined);
  for (std::size_t i = 0; i < points.size(); ++i) {
    AppendJoinedRow(joined, points[i], &counts[i * kDetectorCount]);
  }

  std::vector<std::unique_ptr<AtomicFile>> outputs;
  std::vector<AtomicFile*> all;
  for (int d = 0; d < kDetectorCount; ++d) {
    outputs.push_back(std::make_unique<AtomicFile>(files.sim[d]));
    WriteText(*outputs.back(), texts[d]);
    all.push_back(outputs.back().get());
  }
  outputs.push_back(std::make_unique<AtomicFile>(files.joined));
  WriteText(*outputs.back(), joined);
  all.push_back(outputs.back().get());
  CheckCancel(control);
  CommitAll(all);
}

void RunSimulation(const SimulationParams& params, const SimulationFiles& files,
                   LibraryRand& library, const RunControl& control) {
  CalibrationRun run(params, files, library.state);
  for (int d = 1; d <= kDetectorCount; ++d) run.ComputeDetector(d, control);
  run.WriteFiles(control);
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
    p.x = grid.ReadDouble(gridWhat.c_str());
    p.y = grid.ReadDouble(gridWhat.c_str());
    p.z = grid.ReadDouble(gridWhat.c_str());
    const std::string what = "count record " + std::to_string(record);
    double counts[kDetectorCount];
    for (int d = 0; d < kDetectorCount; ++d) {
      for (int field = 0; field < 4; ++field) sims[d]->ReadFloat(what.c_str());
      counts[d] = sims[d]->ReadDouble(what.c_str());
    }
    AppendJoinedRow(out, p, counts);
  }
  AtomicFile file(files.joined);
  WriteText(file, out);
  file.Commit();
}

}  // namespace rpt::montecarlo
