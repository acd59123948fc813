/*
 * Picks an instruction-set variant at run time and runs it over a batch of grid points, giving
 * each point generator states found by jump-ahead instead of by drawing. The choice is read once
 * per batch, and the exact model asks ActiveKernelIsa() too, so forcing a variant affects both
 * models.
 */
#include "montecarlo/fast_kernel.h"

#include <atomic>

#include "montecarlo/constants.h"
#include "montecarlo/generators.h"

namespace rpt::montecarlo {

namespace {

KernelIsa DetectIsa() {
  __builtin_cpu_init();
  // Widest first, because processors with AVX-512 also report AVX2.
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")) {
    return KernelIsa::kAvx512;
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return KernelIsa::kAvx2;
  return KernelIsa::kScalar;
}

// -1 means not forced; kScalar is 0, so it counts as a real override.
std::atomic<int> forced{-1};

}  // namespace

KernelIsa ActiveKernelIsa() {
  const int f = forced.load();
  if (f >= 0) return static_cast<KernelIsa>(f);
  static const KernelIsa detected = DetectIsa();
  return detected;
}

// Bypasses detection, so the caller must name a set the processor supports.
void ForceKernelIsa(KernelIsa isa) { forced.store(static_cast<int>(isa)); }

const char* KernelIsaName(KernelIsa isa) {
  switch (isa) {
    case KernelIsa::kAvx512:
      return "avx512";
    case KernelIsa::kAvx2:
      return "avx2";
    default:
      return "scalar";
  }
}

void FastEfficiencies(const DetectorGeometry& detector, double mu, const GridPoint* points, int n,
                      double uniformState, std::uint32_t libraryState, double* out) {
  FastEfficiencies(detector, mu, points, n, uniformState, libraryState, kHistoryCount, out);
}

void FastEfficiencies(const DetectorGeometry& detector, double mu, const GridPoint* points, int n,
                      double uniformState, std::uint32_t libraryState, int histories, double* out) {
  kernel_detail::PointKernel kernel = kernel_detail::PointScalar;
  switch (ActiveKernelIsa()) {
    case KernelIsa::kAvx512:
      kernel = kernel_detail::PointAvx512;
      break;
    case KernelIsa::kAvx2:
      kernel = kernel_detail::PointAvx2;
      break;
    default:
      break;
  }
  const std::int64_t step = UniformRand::MulPower(histories);
  auto s = static_cast<std::int64_t>(uniformState);
  std::uint32_t r = libraryState;
  for (int i = 0; i < n; ++i) {
    out[i] = kernel(detector, mu, points[i], s, r, histories);
    // The kernel gets the states by value, so they are advanced here: with 1001 histories,
    // points[2] starts 2002 draws in.
    s = s * step % UniformRand::kModulus;
    r = LibraryRand::Advance(r, histories);
  }
}

}  // namespace rpt::montecarlo
