// The body of one exact-model kernel variant. Included once by each variant's
// source file, which first defines:
//   RPT_EXACT_KERNEL_FN   the function's name (exact_detail::PointAvx2 ...)
//   VSin VCos VExp        in[0..n) -> out[0..n), n a multiple of kLanes
//   kLanes                the vector width the stages are padded to
// Histories run in tiles: the draws of a tile from generator chains advanced
// side by side, the azimuth's sine and cosine and the two exponentials through
// the vector library, the rest (exact_history.h) in plain loops the compiler
// vectorises; the weights are summed in history order.

#include <cmath>
#include <cstdint>

#include "montecarlo/exact_history.h"
#include "montecarlo/exact_kernel.h"
#include "montecarlo/generators.h"

namespace rpt::montecarlo::exact_detail {

namespace {

constexpr int kTile = 128;
constexpr int kChains = 16;  // generator chains; kTile is a multiple of it
static_assert(kTile % kChains == 0);

struct ChainConstants {
  std::uint64_t uniformMul[kChains];               // 16807^(l+1)
  std::uint64_t uniformStep;                       // 16807^kChains
  std::uint32_t libMul[kChains], libAdd[kChains];  // l+1 calls
  std::uint32_t libStepMul, libStepAdd;            // kChains calls
  ChainConstants() {
    for (int l = 0; l < kChains; ++l) {
      uniformMul[l] = static_cast<std::uint64_t>(UniformRand::MulPower(l + 1));
      libAdd[l] = LibraryRand::Advance(0, l + 1);
      libMul[l] = LibraryRand::Advance(1, l + 1) - libAdd[l];
    }
    uniformStep = static_cast<std::uint64_t>(UniformRand::MulPower(kChains));
    libStepAdd = LibraryRand::Advance(0, kChains);
    libStepMul = LibraryRand::Advance(1, kChains) - libStepAdd;
  }
};

const ChainConstants& Chains() {
  static const ChainConstants c;
  return c;
}

// The draws of one point, a tile at a time: chain l yields draws l, l + 16, ...
// The uniform states and the step stay below 2^31 - 1, so each advance is one
// 32 x 32 -> 64-bit product and a Mersenne reduction, which vector lanes do
// as they are (every value an exact integer either way).
class Draws {
 public:
  Draws(std::int64_t uniformState, std::uint32_t libraryState) {
    const ChainConstants& k = Chains();
    const auto s0 = static_cast<std::uint64_t>(uniformState);
    for (int l = 0; l < kChains; ++l) {
      s_[l] = static_cast<std::int64_t>(s0 * k.uniformMul[l] % kM);
      r_[l] = libraryState * k.libMul[l] + k.libAdd[l];
    }
  }
  void Fill(float* __restrict u, double* __restrict xi) {
    const ChainConstants& k = Chains();
    const auto step = static_cast<std::uint32_t>(k.uniformStep);
    for (int base = 0; base < kTile; base += kChains) {
      for (int l = 0; l < kChains; ++l) {
        const double state = static_cast<double>(static_cast<std::int32_t>(s_[l]));
        u[base + l] = static_cast<float>(state * 4.656612875245797e-10);
        xi[base + l] =
            static_cast<double>(static_cast<std::int32_t>((r_[l] >> 16) & 0x7fffu)) / 32767.0;
        auto x = static_cast<std::int64_t>(
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(s_[l])) * step);  // < 2^62
        x = (x & kM) + (x >> 31);  // Mersenne reduction
        s_[l] = x >= kM ? x - kM : x;
        r_[l] = r_[l] * k.libStepMul + k.libStepAdd;
      }
    }
  }

 private:
  static constexpr std::int64_t kM = UniformRand::kModulus;
  alignas(64) std::int64_t s_[kChains];
  alignas(64) std::uint32_t r_[kChains];
};

struct Tile {
  alignas(64) float u[kTile];
  alignas(64) double xi[kTile], phi[kTile], sphi[kTile], cphi[kTile];
  alignas(64) double omega[kTile], carg[kTile], targ[kTile];
  // Values handed from one step to the next.
  alignas(64) double sNear[kTile], sFar[kTile], c[kTile], entry[kTile];
  alignas(64) double A[kTile], bIn[kTile], bOut[kTile], gs[kTile];
  alignas(64) double dIn[kTile], qIn[kTile], dOut[kTile], qOut[kTile];
  alignas(64) double weights[2][kTile];
};

}  // namespace

double RPT_EXACT_KERNEL_FN(const DetectorGeometry& g, double mu, const GridPoint& point,
                           std::int64_t uniformState, std::uint32_t libraryState, int histories) {
  const ExactPoint p = ExactPointOf(g, point.x, point.y, point.z);
  const double w = p.phiMax / M_PI;
  Draws draws(uniformState, libraryState);
  Tile T;
  double sum = 0;
  const double* pending = nullptr;  // the weights of the tile before, `before` of them
  int before = 0;
  for (int first = 0; first < histories; first += kTile) {
    const int count = histories - first < kTile ? histories - first : kTile;
    const int n = (count + kLanes - 1) / kLanes * kLanes;
    draws.Fill(T.u, T.xi);
    for (int i = 0; i < n; ++i) T.phi[i] = p.phiMax * (2.0 * static_cast<double>(T.u[i]) - 1.0);
    VSin(T.phi, T.sphi, n);
    VCos(T.phi, T.cphi, n);
    // HistoryParts() a step at a time over the tile (exact_history.h).
    for (int i = 0; i < n; ++i) {
      const CrossSection x = CrossSectionOf(p, T.sphi[i], T.cphi[i]);
      T.sNear[i] = x.sNear;
      T.sFar[i] = x.sFar;
    }
    for (int i = 0; i < n; ++i) {
      const Polar polar = PolarOf(p, T.xi[i], CrossSection{T.sNear[i], T.sFar[i]});
      T.c[i] = polar.c;
      T.omega[i] = polar.omega;
    }
    for (int i = 0; i < n; ++i) {
      const Ray ray = RayOf(p, T.sphi[i], T.cphi[i], CrossSection{T.sNear[i], T.sFar[i]}, T.c[i]);
      T.carg[i] = -kCrystalCoefficient * ray.chord;
      T.entry[i] = ray.entry;
      T.A[i] = ray.A;
      T.bIn[i] = ray.bIn;
      T.bOut[i] = ray.bOut;
      T.gs[i] = ray.gs;
    }
    for (int i = 0; i < n; ++i) {
      const Roots in = RootsOf(T.A[i], T.bIn[i], p.cIn);
      const Roots out = RootsOf(T.A[i], T.bOut[i], p.cOut);
      T.dIn[i] = in.D;
      T.qIn[i] = in.q;
      T.dOut[i] = out.D;
      T.qOut[i] = out.q;
    }
    auto walls = [&](int i) {
      double contents, wall;
      WallPaths(p, Ray{0.0, T.entry[i], T.A[i], T.bIn[i], T.bOut[i], T.gs[i]},
                Roots{T.dIn[i], T.qIn[i]}, Roots{T.dOut[i], T.qOut[i]}, contents, wall);
      T.targ[i] = -mu * contents - kWallCoefficient * wall;
    };
    // The weights of the tile before are added here, one after another in
    // history order, beside this step's divisions: a chain of additions on
    // its own would hold the processor up for its whole length.
    const int beside = before < n ? before : n;
    for (int i = 0; i < beside; ++i) {
      walls(i);
      sum += pending[i];
    }
    for (int i = beside; i < n; ++i) walls(i);
    for (int i = beside; i < before; ++i) sum += pending[i];
    VExp(T.carg, T.carg, n);
    VExp(T.targ, T.targ, n);
    double* weights = T.weights[(first / kTile) % 2];
    for (int i = 0; i < n; ++i) weights[i] = w * T.omega[i] * (1 - T.carg[i]) * T.targ[i];
    pending = weights;
    before = count;
  }
  for (int i = 0; i < before; ++i) sum += pending[i];
  return sum / histories;
}

}  // namespace rpt::montecarlo::exact_detail
