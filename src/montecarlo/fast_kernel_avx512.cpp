// The 8-lane variant (compiled for AVX-512): math through the vector library.
#include <immintrin.h>

extern "C" {
// Entry points of glibc's vector math library, each taking eight doubles at once.
__m512d _ZGVeN8v_sin(__m512d);
__m512d _ZGVeN8v_cos(__m512d);
__m512d _ZGVeN8v_exp(__m512d);
__m512d _ZGVeN8v_acos(__m512d);
__m512d _ZGVeN8v_atan(__m512d);
}

namespace {
constexpr int kLanes = 8;
// Loads and stores whole aligned vectors, so n must be a multiple of 8 and both arrays 64-byte
// aligned. Each load precedes its store, so in and out may be the same array.
#define RPT_VMATH(name, fn)                                                                   \
  inline void name(const double* in, double* out, int n) {                                    \
    for (int i = 0; i < n; i += kLanes) _mm512_store_pd(out + i, fn(_mm512_load_pd(in + i))); \
  }
RPT_VMATH(VSin, _ZGVeN8v_sin)
RPT_VMATH(VCos, _ZGVeN8v_cos)
RPT_VMATH(VExp, _ZGVeN8v_exp)
RPT_VMATH(VAcos, _ZGVeN8v_acos)
RPT_VMATH(VAtan, _ZGVeN8v_atan)
#undef RPT_VMATH
}  // namespace

#define RPT_KERNEL_FN PointAvx512
#include "montecarlo/fast_kernel_body.h"
