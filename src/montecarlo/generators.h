#pragma once
// The two random sources of the photon model. Both are affine or
// multiplicative congruential generators, so the state after n draws is known
// without drawing: every grid point consumes exactly 1001 draws of each, and
// the fast path starts each point (and each vector lane) by jump-ahead.

#include <cstdint>

namespace rpt::montecarlo {

// Stand-in for the run-time library's rand(): the portable sample generator
// of the C standard (state starts at 1, never reseeded), values 0..32767.
struct LibraryRand {
  static constexpr std::uint32_t kMul = 1103515245u;
  static constexpr std::uint32_t kAdd = 12345u;
  std::uint32_t state = 1;

  int Next() {
    state = state * kMul + kAdd;
    return static_cast<int>((state >> 16) & 0x7fff);
  }
  // The state after n further calls of Next().
  static std::uint32_t Advance(std::uint32_t state, std::uint64_t n);
};

// The process-wide library generator: its sequence runs on through every
// detector and every simulation of the process, as rand() did. Only the
// simulation driver (called from the UI thread or the CLI) touches it.
LibraryRand& ProcessLibraryRand();

// The minimal-standard generator (16807, 2^31 - 1) in Schrage's form, with
// the state held as a double, as the model draws it.
struct UniformRand {
  static constexpr std::int64_t kModulus = 2147483647;
  static constexpr std::int64_t kMul = 16807;
  double state = 2.0;

  // One draw: the new state times 1/(2^31-1), rounded to single precision.
  float Next() {
    const int k = static_cast<int>(state / 127773.0);
    state = 16807 * (state - static_cast<double>(127773 * k)) - static_cast<double>(2836 * k);
    if (state < 0) state = state + 2147483647.0;
    return static_cast<float>(state * 4.656612875245797e-10);
  }
  // The state after n further draws (exact: Schrage's form is the modular product).
  static double Advance(double state, std::uint64_t n);
  // 16807^n mod (2^31 - 1).
  static std::int64_t MulPower(std::uint64_t n);
};

}  // namespace rpt::montecarlo
