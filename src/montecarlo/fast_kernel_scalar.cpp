// The portable variant: the staged kernel with the standard math functions.
#include <cmath>

namespace {
// Rounding a tile's count up to whole lanes leaves it unchanged here, so no padding histories are
// computed.
constexpr int kLanes = 1;
inline void VSin(const double* in, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::sin(in[i]);
}
inline void VCos(const double* in, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::cos(in[i]);
}
// The kernel passes the same array as input and output; each element is read before it is
// overwritten.
inline void VExp(const double* in, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::exp(in[i]);
}
inline void VAcos(const double* in, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::acos(in[i]);
}
inline void VAtan(const double* in, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::atan(in[i]);
}
}  // namespace

// Must precede the include, whose body expands this name.
#define RPT_KERNEL_FN PointScalar
#include "montecarlo/fast_kernel_body.h"
