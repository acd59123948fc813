// Cost per history of the two photon models' fast paths over the whole
// calibration grid for one detector on one thread, and the exact model's
// ratio to the documented one measured in the same run. Before the
// benchmarks it prints the on-axis comparison of the two models with the
// crystal-only reference values (contents coefficient 0, 4 x 10^6 histories
// per point).
// Cost figures are CPU time per history on one thread.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_support.h"
#include "montecarlo/constants.h"
#include "montecarlo/exact_model.h"
#include "montecarlo/fast_kernel.h"
#include "montecarlo/grid.h"
#include "montecarlo/photon_model.h"

namespace mc = rpt::montecarlo;

namespace {

const mc::DetectorGeometry kDetector{0.20, 0, 0.12};

void RunModel(mc::PhotonModel model, benchmark::State& state) {
  std::vector<double> eff(rpt::bench::FullGrid().size());
  for (auto _ : state) {
    mc::ModelEfficiencies(model, kDetector, 8.6, rpt::bench::FullGrid().data(),
                          static_cast<int>(eff.size()), mc::kUniformSeed, 1, eff.data());
    benchmark::DoNotOptimize(eff.data());
  }
  const double histories = static_cast<double>(rpt::bench::FullGrid().size()) * mc::kHistoryCount;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * histories));
  state.SetLabel(mc::KernelIsaName(mc::ActiveKernelIsa()));
}

void BM_DocumentedFastPath(benchmark::State& state) {
  RunModel(mc::PhotonModel::kDocumented, state);
}

void BM_ExactFastPath(benchmark::State& state) { RunModel(mc::PhotonModel::kExact, state); }

// Per-history figures from the two benchmarks' own timings: a reporter that
// adds the exact/documented ratio once both are known.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const double histories = static_cast<double>(mc::kGridPointCount) * mc::kHistoryCount;
      // CPU time: on a shared machine the wall time depends on the other load.
      const double ns = r.GetAdjustedCPUTime() * 1e6 / histories;  // unit: ms
      const std::string name = r.benchmark_name();
      if (name.find("Documented") != std::string::npos) documented_ = ns;
      if (name.find("Exact") != std::string::npos) exact_ = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (documented_ > 0 && exact_ > 0) {
      std::printf("ns per history, one thread: documented %.2f, exact %.2f, ratio %.2f\n",
                  documented_, exact_, exact_ / documented_);
    }
  }

 private:
  double documented_ = 0, exact_ = 0;
};

void PrintOnAxisTable() {
  // Crystal-only reference values (exact ray cast, 2e7 rays per point).
  // Cost figures are CPU time per history on one thread.
  const double h[] = {0.05, 0.10, 0.15, 0.20, 0.25, 0.30};
  const double reference[] = {4.2828e-3, 1.4932e-3, 7.5413e-4, 4.5416e-4, 3.0331e-4, 2.1685e-4};
  // High in the vessel (inner radius 16 cm at 30 cm) every tracer is inside
  // it, so no documented history misses a wall; contents coefficient 0.
  const mc::DetectorGeometry g{0.20, 0, 0.30};
  const int batches = 4000;
  std::printf("h (m)  reference   documented (ratio)   exact (ratio)\n");
  for (int i = 0; i < 6; ++i) {
    std::vector<mc::GridPoint> same(batches, mc::GridPoint{0.20 - h[i], 0, 0.30});
    double mean[2] = {0, 0};
    for (int m = 0; m < 2; ++m) {
      std::vector<double> out(batches);
      mc::ModelEfficiencies(m == 0 ? mc::PhotonModel::kDocumented : mc::PhotonModel::kExact, g, 0.0,
                            same.data(), batches, mc::kUniformSeed, 1, out.data());
      for (double e : out) mean[m] += e / batches;
    }
    std::printf("%.2f   %.4e  %.4e (%.3f)   %.4e (%.4f)\n", h[i], reference[i], mean[0],
                mean[0] / reference[i], mean[1], mean[1] / reference[i]);
  }
}

}  // namespace

BENCHMARK(BM_DocumentedFastPath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExactFastPath)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  PrintOnAxisTable();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
