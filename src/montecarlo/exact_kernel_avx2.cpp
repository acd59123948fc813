// The 4-lane variant of the exact kernel (compiled for AVX2): math through
// the vector library.
#include <immintrin.h>

extern "C" {
__m256d _ZGVdN4v_sin(__m256d);
__m256d _ZGVdN4v_cos(__m256d);
__m256d _ZGVdN4v_exp(__m256d);
}

namespace {
constexpr int kLanes = 4;
#define RPT_VMATH(name, fn)                                                                   \
  inline void name(const double* in, double* out, int n) {                                    \
    for (int i = 0; i < n; i += kLanes) _mm256_store_pd(out + i, fn(_mm256_load_pd(in + i))); \
  }
RPT_VMATH(VSin, _ZGVdN4v_sin)
RPT_VMATH(VCos, _ZGVdN4v_cos)
RPT_VMATH(VExp, _ZGVdN4v_exp)
#undef RPT_VMATH
}  // namespace

#define RPT_EXACT_KERNEL_FN PointAvx2
#include "montecarlo/exact_kernel_body.h"
