// The portable variant of the exact kernel: the standard math functions.
#include <cmath>

namespace {
constexpr int kLanes = 1;
inline void VSin(const double* in, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::sin(in[i]);
}
inline void VCos(const double* in, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::cos(in[i]);
}
inline void VExp(const double* in, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::exp(in[i]);
}
}  // namespace

#define RPT_EXACT_KERNEL_FN PointScalar
#include "montecarlo/exact_kernel_body.h"
