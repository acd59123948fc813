// The 8-lane variant of the exact kernel (compiled for AVX-512): math through
// the vector library.
#include <immintrin.h>

extern "C" {
__m512d _ZGVeN8v_sin(__m512d);
__m512d _ZGVeN8v_cos(__m512d);
__m512d _ZGVeN8v_exp(__m512d);
}

namespace {
constexpr int kLanes = 8;
#define RPT_VMATH(name, fn)                                                                   \
  inline void name(const double* in, double* out, int n) {                                    \
    for (int i = 0; i < n; i += kLanes) _mm512_store_pd(out + i, fn(_mm512_load_pd(in + i))); \
  }
RPT_VMATH(VSin, _ZGVeN8v_sin)
RPT_VMATH(VCos, _ZGVeN8v_cos)
RPT_VMATH(VExp, _ZGVeN8v_exp)
#undef RPT_VMATH
}  // namespace

#define RPT_EXACT_KERNEL_FN PointAvx512
#include "montecarlo/exact_kernel_body.h"
