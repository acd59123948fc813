/*
 * Jumps both generators ahead by repeated squaring, so n draws cost about log2(n) rounds, and
 * holds the shared library generator.
 */
#include "montecarlo/generators.h"

namespace rpt::montecarlo {

std::uint32_t LibraryRand::Advance(std::uint32_t state, std::uint64_t n) {
  // Compose the affine map x -> a x + c with itself by squaring (mod 2^32).
  std::uint32_t mul = 1, add = 0;  // accumulated map
  std::uint32_t a = kMul, c = kAdd;
  while (n > 0) {
    if (n & 1) {
      mul = mul * a;
      add = add * a + c;
    }
    // Needs the old a, so it comes before the squaring: 3x + 1 applied twice is 9x + 4.
    c = c * a + c;
    a = a * a;
    n >>= 1;
  }
  return state * mul + add;
}

LibraryRand& ProcessLibraryRand() {
  static LibraryRand generator;
  return generator;
}

std::int64_t UniformRand::MulPower(std::uint64_t n) {
  std::int64_t result = 1, base = kMul;
  while (n > 0) {
    // Both factors are below 2^31, so the product fits in 64 bits.
    if (n & 1) result = result * base % kModulus;
    base = base * base % kModulus;
    n >>= 1;
  }
  return result;
}

double UniformRand::Advance(double state, std::uint64_t n) {
  const auto s = static_cast<std::int64_t>(state);
  return static_cast<double>(s * MulPower(n) % kModulus);
}

}  // namespace rpt::montecarlo
