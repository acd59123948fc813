// Whole commands whose time is mostly text: `realrc` (count file in, relative
// counts out), the map-search and CARPT reconstruction runs (relative-count
// file in, coordinate file and "Video.txt" out). Each runs beside the earlier
// way in the same run (records formatted with fprintf, straight to the
// stream), and "ratio" is the earlier time over the current one. Both ways
// read through the same table reader, so the ratio shows the writing side.
// Targets (two cores: taskset -c X,Y): realrc 1,000,000 records/s, map search
// 250,000 samples/s, CARPT 150,000 samples/s ("of_target" 1 or more meets it).
// Run: bench_text_io [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../tests/reconstruction/synthetic_map.h"
#include "bench_support.h"
#include "reconstruction/carpt.h"
#include "reconstruction/reconstruct.h"
#include "reconstruction/relative_counts.h"
#include "reconstruction/sim_map.h"
#include "util/atomic_file.h"
#include "util/c_locale.h"
#include "util/physical_limits.h"
#include "util/text_table.h"

namespace rc = rpt::reconstruction;
namespace fs = std::filesystem;

namespace {

// At 10 ms per record the last of these falls at 4,999,990 ms, that is 1:23:19.990, so the clock
// in the count file never passes midnight.
constexpr int kCountRecords = 500000;
constexpr int kSamples = 100000;

// Input files shared by the benchmarks below, kept in a directory named by process id so that two
// runs at once do not overwrite each other's files.
struct Fixture {
  fs::path dir;
  std::string counts, map, measured;
  Fixture() {
    dir = fs::temp_directory_path() / ("rpt_bench_text_io_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    counts = (dir / "counts.txt").string();
    std::FILE* f = std::fopen(counts.c_str(), "w");
    std::fprintf(f, "Time S01 S02 S03 S04 S05 S06 S07 S08 S09 S10 S11 S12\n\n");
    // The fixed seed gives the same count file on every run, so figures from different runs
    // compare.
    std::mt19937 rng(3);
    for (int k = 0; k < kCountRecords; ++k) {
      const int ms = k * 10;
      std::fprintf(f, "%2d : %2d : %2d : %3d", (ms / 3600000) % 24, (ms / 60000) % 60,
                   (ms / 1000) % 60, ms % 1000);
      // Counts run from 0 to 2999, so twelve of them add up to about 18,000 on average, far above
      // the threshold of 100 used below; practically every record is therefore written out.
      for (int d = 0; d < 12; ++d) std::fprintf(f, " %6d", static_cast<int>(rng() % 3000));
      std::fputs("\n", f);
    }
    std::fclose(f);

    const std::string joined = (dir / "MonteCarloSim.txt").string();
    map = (dir / "SimRelativeCounts.txt").string();
    rc::testing::WriteJoinedFile(joined, rc::testing::CalibrationGrid());
    rc::WriteSimRelativeCounts(joined, map);
    measured = (dir / "RealRelativeCounts.txt").string();
    const auto samples = rc::testing::NoisySamples(kSamples, 11);
    std::string text;
    // This array hides the namespace alias only where the name stands alone; before "::" lookup
    // considers just namespaces and types, so the call below still compiles.
    std::array<double, 12> rc{};
    for (size_t k = 0; k < samples.size(); ++k) {
      for (int i = 0; i < 12; ++i) rc[i] = samples[k][i];
      // Samples are 10 ms apart and the seconds wrap after 6000 of them: k = 12345 gives 123 % 60
      // = 3 s and 45 * 10 = 450 ms.
      rc::AppendRealRelativeCountRecord(text, 10, 0, (k / 100) % 60, k % 100 * 10, 0, 10,
                                        rc.data());
    }
    f = std::fopen(measured.c_str(), "w");
    std::fprintf(f,
                 "Time Sampling Time RC-S01 RC-S02 RC-S03 RC-S04 RC-S05 RC-S06 RC-S07 RC-S08 "
                 "RC-S09 RC-S10 RC-S11 RC-S12\n\n%s",
                 text.c_str());
    std::fclose(f);
  }
  ~Fixture() {
    // The error_code overload reports a failed removal without throwing, which would end the
    // program from a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Built on the first call, so a filter that selects no benchmark writes no files, and destroyed at
// normal program exit, which removes the directory.
Fixture& Data() {
  static Fixture f;
  return f;
}

// --- the earlier way: the same reading and checks, records through fprintf ---

void PreviousRealRelativeCounts(const std::string& count_path, double threshold,
                                const std::string& out_path) {
  const rpt::CLocaleScope c_locale;
  rpt::TextTable in(count_path);
  in.SkipHeaderLine(13, "a count file");
  rpt::AtomicFile out(out_path);
  std::FILE* f = out.get();
  std::fprintf(f, "%11s%21s%10s%10s%10s%10s%10s%10s%10s%10s%10s%10s%10s%10s\n\n", "Time",
               "Sampling Time", "RC-S01", "RC-S02", "RC-S03", "RC-S04", "RC-S05", "RC-S06",
               "RC-S07", "RC-S08", "RC-S09", "RC-S10", "RC-S11", "RC-S12");
  int prev_s = 0, prev_ms = 0;
  bool written = false;
  std::vector<std::string_view> w;
  std::array<double, 12> count{};
  // Nineteen words: four time figures with three colons between them, at indexes 0 to 6, then the
  // twelve counts from index 7.
  while (in.NextRecord(&w, 19)) {
    const int hour = in.Int(w[0], "hour", 0, 23);
    const int minute = in.Int(w[2], "minute", 0, 59);
    const int second = in.Int(w[4], "second", 0, 59);
    const int millisecond = in.Int(w[6], "millisecond", 0, 999);
    double sum = 0.0;
    for (int i = 0; i < 12; ++i) {
      double c = in.Double(w[7 + i], "count", rpt::kMinCount, rpt::kMaxCount);
      // Raising small counts to 1 keeps every share above zero and the sum at 12 or more, so the
      // divisions below never meet a zero sum.
      if (c <= 1.0) c = 1.0;
      count[i] = c;
      sum += c;
    }
    // A dropped record leaves prev_s and prev_ms alone, so the next interval is measured from the
    // last record written. A sum equal to the threshold is dropped too.
    if (sum <= threshold) continue;
    int dms = millisecond - prev_ms;
    int ds = second - prev_s;
    // Borrow as in clock subtraction: from 59 s 990 ms to 0 s 0 ms, dms goes from -990 to 10 and
    // ds from -59 to -60, then to 0. The minute is not consulted, so this holds for gaps under one
    // minute.
    if (dms < 0) {
      dms += 1000;
      ds -= 1;
    }
    if (ds < 0) ds += 60;
    prev_s = second;
    prev_ms = millisecond;
    // The first record written has no predecessor, so its interval is zero rather than its
    // distance from the initial zeros.
    if (!written) ds = dms = 0;
    std::fprintf(f, "%2d %s %2d %s %2d %s %3d %3d %s %3d %13.5f", hour, ":", minute, ":", second,
                 ":", millisecond, ds, ":", dms, count[0] / sum);
    for (int i = 1; i < 12; ++i) std::fprintf(f, " %9.5f", count[i] / sum);
    std::fputs(" \n", f);
    written = true;
  }
  out.Commit();
}

void PreviousReconstruct(const rc::ReconstructionJob& job) {
  const rpt::CLocaleScope c_locale;
  const std::vector<rc::MeasuredRecord> records = rc::ReadMeasuredRecords(job.measured_path);
  rc::SimMap map;
  // For CARPT the map stays empty; the searcher is still built on it, but Find is called only for
  // the map method.
  if (job.method == rc::Method::kMap) map = rc::SimMap::Load(job.map_path);
  rpt::AtomicFile coordinates(job.coordinate_path);
  rpt::AtomicFile video(job.video_path);
  std::fprintf(coordinates.get(), "%10s%26s%14s%10s%10s\n\n", "Time", "Sampling Time", "X", "Y",
               "Z");
  // Declared outside the loop so that a sample without a match, or with a failed CARPT result,
  // repeats the last position found; before the first success that is the origin.
  double X = 0, Y = 0, Z = 0;
  rc::MapSearcher searcher(map);
  for (const rc::MeasuredRecord& r : records) {
    if (job.method == rc::Method::kMap) {
      const rc::MapMatch match = searcher.Find(r.rc, rc::kOfflineMisfitBound);
      if (match.index >= 0) X = map.x(match.index), Y = map.y(match.index), Z = map.z(match.index);
    } else {
      const rc::CarptResult c = job.carpt(r.rc);
      // X and Y pass through the limit, while Z is taken as computed.
      if (c.ok) X = rc::LimitCarptCoordinate(c.x), Y = rc::LimitCarptCoordinate(c.y), Z = c.z;
      std::fprintf(video.get(), "%9.3f %+9.5f %+9.5f %+9.5f \n",
                   r.interval_s + r.interval_ms / 1000.0, X, Y, Z);
    }
    std::fprintf(coordinates.get(), "%2d %s %2d %s %2d %s %3d %8d %s %3d %+18.5f %+9.5f %+9.5f \n",
                 r.hour, ":", r.minute, ":", r.second, ":", r.millisecond, r.interval_s, ":",
                 r.interval_ms, X, Y, Z);
  }
  // Both files are committed together, only after every record has been formatted.
  rpt::CommitAll({&coordinates, &video});
}

// --- side by side ---

void BM_RealRelativeCounts(benchmark::State& state) {
  Fixture& f = Data();
  const std::string out = (f.dir / "RealRelativeCounts_out.txt").string();
  // Both ways write the same output path in turn. At the target rate the 500,000 records take 0.5
  // s.
  rpt::bench::CompareWithPrevious(
      state, kCountRecords, [&] { PreviousRealRelativeCounts(f.counts, 100, out); },
      [&] { rc::WriteRealRelativeCounts(f.counts, 100, out); }, 1e6);
}
// A fixed count gives five pairs of runs, so the median is the third of five sorted times.
BENCHMARK(BM_RealRelativeCounts)->Unit(benchmark::kMillisecond)->Iterations(5);

rc::ReconstructionJob Job(rc::Method method) {
  Fixture& f = Data();
  rc::ReconstructionJob job;
  job.method = method;
  job.measured_path = f.measured;
  job.map_path = f.map;
  job.coordinate_path = (f.dir / "coordinates.txt").string();
  job.video_path = (f.dir / "Video.txt").string();
  const rc::CarptSetup setup = rc::DefaultCarptSetup();
  // The setup is captured by value because the returned job outlives this function's local.
  job.carpt = [setup](const rc::Counts12& r) { return rc::Carpt(setup, r); };
  return job;
}

// Targets on two cores: map search 250,000 samples/s, CARPT 150,000.
void BM_WholeRun(benchmark::State& state, rc::Method method) {
  const rc::ReconstructionJob job = Job(method);
  // The job, and with it the fixture, is ready before timing starts. The targets mean 0.4 s for
  // the 100,000 samples by map search and about 0.67 s by CARPT.
  rpt::bench::CompareWithPrevious(
      state, kSamples, [&] { PreviousReconstruct(job); }, [&] { rc::Reconstruct(job); },
      method == rc::Method::kMap ? 250e3 : 150e3);
}
BENCHMARK_CAPTURE(BM_WholeRun, map_search, rc::Method::kMap)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_WholeRun, carpt, rc::Method::kCarpt)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
