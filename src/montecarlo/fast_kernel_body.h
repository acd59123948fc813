// The body of one fast-kernel variant. Included once by each variant's
// source file, which first defines:
//   RPT_KERNEL_FN     the function's name (kernel_detail::PointAvx512 ...)
//   VSin VCos VExp VAcos VAtan   in[0..n) -> out[0..n), n a multiple of kLanes
//   kLanes            the vector width the stages are padded to
// Every stage is a plain loop over the histories of a tile; the compiler
// vectorises the arithmetic ones, the math ones call the vector library.
// Built with -ffp-contract=off: no fused multiply-adds, so every variant stays
// within rounding of the literal path.

#include <cmath>
#include <cstdint>

#include "montecarlo/constants.h"
#include "montecarlo/efficiency.h"
#include "montecarlo/fast_kernel.h"
#include "montecarlo/frame.h"
#include "montecarlo/generators.h"

namespace rpt::montecarlo::kernel_detail {

namespace {

constexpr int kTile = 128;
// Histories are drawn and taken in blocks of this many (the documented 1001
// fit in one); any count per position runs block after block, the sum
// carried in history order, so the block size never shows in the result.
constexpr int kPadded = (kHistoryCount + kTile - 1) / kTile * kTile;  // 1024
constexpr int kChains = 16;  // generator chains advanced side by side
// Histories whose result hinges on the last bit of an intermediate value
// (a cancelling difference, a comparison at its boundary) are taken again by
// the literal code, so that they agree with it rather than amplify a rounding.
constexpr double kEdgeFraction = 1e-3;  // R^2 - rho^2 sin^2 phi against R^2
constexpr double kNearOne = 1e-7;       // 1 - cos theta
constexpr double kNearFraction = 1e-4;  // |sNear| against R
constexpr double kTie = 1e-12;          // relative gap of a comparison
constexpr double R = kCrystalRadius;
constexpr double L = kCrystalLength;

// Jump-ahead constants for kChains interleaved chains.
struct ChainConstants {
  std::uint64_t uniformMul[kChains];               // 16807^(l+1)
  std::uint64_t uniformStep;                       // 16807^kChains
  std::uint32_t libMul[kChains], libAdd[kChains];  // l+1 calls
  std::uint32_t libStepMul, libStepAdd;            // kChains calls
  std::uint64_t uniformBlock;                      // 16807^kPadded
  std::uint32_t libBlockMul, libBlockAdd;          // kPadded calls
  // 3.14159 = pi - delta: cos/sin of 3.14159 - theta from those of theta.
  double cosDelta, sinDelta;
  ChainConstants() {
    for (int l = 0; l < kChains; ++l) {
      uniformMul[l] = static_cast<std::uint64_t>(UniformRand::MulPower(l + 1));
      libAdd[l] = LibraryRand::Advance(0, l + 1);
      libMul[l] = LibraryRand::Advance(1, l + 1) - libAdd[l];
    }
    uniformStep = static_cast<std::uint64_t>(UniformRand::MulPower(kChains));
    libStepAdd = LibraryRand::Advance(0, kChains);
    libStepMul = LibraryRand::Advance(1, kChains) - libStepAdd;
    uniformBlock = static_cast<std::uint64_t>(UniformRand::MulPower(kPadded));
    libBlockAdd = LibraryRand::Advance(0, kPadded);
    libBlockMul = LibraryRand::Advance(1, kPadded) - libBlockAdd;
    // pi - 3.14159 to full precision (M_PI itself is pi rounded).
    const double delta = (M_PI - kPi) + 1.2246467991473532e-16;
    cosDelta = std::cos(delta);
    sinDelta = std::sin(delta);
  }
};

const ChainConstants& Chains() {
  static const ChainConstants c;
  return c;
}

// Draws of one block: u (single precision) and xi, history order, for the
// first `count` histories rounded up to whole chains (which covers the vector
// lanes the stages pad a tile to).
void Draw(std::int64_t uniformState, std::uint32_t libraryState, int count, float* __restrict u,
          double* __restrict xi) {
  const ChainConstants& k = Chains();
  constexpr std::uint64_t m = static_cast<std::uint64_t>(UniformRand::kModulus);
  // The uniform states stay below 2^31 - 1 and so does the step: each advance is
  // one 32 x 32 -> 64-bit product and a Mersenne reduction, which vector
  // lanes do as they are (every value is an exact integer either way).
  alignas(64) std::int64_t s[kChains];
  alignas(64) std::uint32_t r[kChains];
  const auto s0 = static_cast<std::uint64_t>(uniformState);
  for (int l = 0; l < kChains; ++l) {
    const std::uint64_t x = s0 * k.uniformMul[l];
    s[l] = static_cast<std::int64_t>(x % m);
    r[l] = libraryState * k.libMul[l] + k.libAdd[l];
  }
  const auto step = static_cast<std::uint32_t>(k.uniformStep);
  constexpr auto sm = static_cast<std::int64_t>(m);
  static_assert(kChains % kLanes == 0 && kPadded % kChains == 0, "a chain round covers the lanes");
  for (int base = 0; base < count; base += kChains) {
    for (int l = 0; l < kChains; ++l) {
      const double state = static_cast<double>(static_cast<std::int32_t>(s[l]));
      u[base + l] = static_cast<float>(state * 4.656612875245797e-10);
      xi[base + l] =
          static_cast<double>(static_cast<std::int32_t>((r[l] >> 16) & 0x7fffu)) / 32767.0;
      auto x = static_cast<std::int64_t>(
          static_cast<std::uint64_t>(static_cast<std::uint32_t>(s[l])) * step);  // < 2^62
      x = (x & sm) + (x >> 31);  // Mersenne reduction
      s[l] = x >= sm ? x - sm : x;
      r[l] = r[l] * k.libStepMul + k.libStepAdd;
    }
  }
}

struct PointConstants {
  double h, rho, rho2, mu;
  bool reversed;  // tracer above the detector's axis height in the frame
  double px, py, pz, cPsi, sPsi, t, t2;
  double cInner, cOuter;  // constant terms of the two wall equations
};

struct Tile {
  alignas(64) double sphi[kTile], cphi[kTile], x[kTile], st[kTile];
  alignas(64) double d[kTile], w[kTile], targ[kTile], carg[kTile], miss[kTile];
  alignas(64) double tmp[kTile], tmp2[kTile], phi[kTile], redo[kTile];
  // Values handed from one stage to the next.
  alignas(64) double edge[kTile], root[kTile], sNear[kTile], sFar[kTile];
  alignas(64) double a[kTile], bIn[kTile], bOut[kTile], dIn[kTile], dOut[kTile];
  alignas(64) double weights[2][kTile];  // this tile's and the one before
};

// The sum so far and the weights of the tile before, still to be added: they
// are added one after another in history order inside the next tile's wall
// stage, beside its square roots and divisions, since a chain of additions
// on its own holds the processor up for its whole length.
struct Carry {
  double sum = 0;
  const double* weights = nullptr;
  int count = 0;
  double Flush() {
    for (int i = 0; i < count; ++i) sum += weights[i];
    count = 0;
    return sum;
  }
};

// Direction cosines, the two wall crossings and the exponent of the
// transmission for histories [0, n) of a tile: x = cos theta, st = sin theta.
// The carried weights are added on the way.
template <bool kNearPairing>
void Transmission(const PointConstants& p, Tile& T, int n, Carry& carry) {
  const ChainConstants& k = Chains();
  const double cd = k.cosDelta, sd = k.sinDelta;
  for (int i = 0; i < n; ++i) {
    const double x = T.x[i], st = T.st[i];
    double c1, sp;
    if (p.reversed) {
      c1 = -(x * cd - st * sd);
      sp = st * cd + x * sd;
    } else {
      c1 = x;
      sp = st;
    }
    const double c2 = sp * T.sphi[i];
    const double c3 = sp * T.cphi[i];
    const double uy = c2 * p.cPsi + c3 * p.sPsi;
    const double uz = -c2 * p.sPsi + c3 * p.cPsi;
    const double a = c1 * c1 + uy * uy - (uz * uz) * p.t2;
    const double core = p.px * c1 + p.py * uy - (p.pz * uz) * p.t2;
    const double bIn = 2.0 * core - (kInnerTwoR0 * uz) * p.t;
    const double bOut = 2.0 * core - (kOuterTwoR0 * uz) * p.t;
    T.a[i] = a;
    T.bIn[i] = bIn;
    T.bOut[i] = bOut;
    T.dIn[i] = bIn * bIn - 4.0 * a * p.cInner;
    T.dOut[i] = bOut * bOut - 4.0 * a * p.cOuter;
  }
  // A stage of its own from the square roots on (see OffAxis).
  auto walls = [&](int i) {
    const double a = T.a[i], bIn = T.bIn[i], bOut = T.bOut[i], dIn = T.dIn[i], dOut = T.dOut[i];
    const bool miss = dIn < 0 || dOut < 0;
    const double qIn = std::sqrt(miss ? 0.0 : dIn);
    const double qOut = std::sqrt(miss ? 0.0 : dOut);
    const double inv2A = 1.0 / (2.0 * a);
    const double d1 = std::fabs((-bIn + qIn) * inv2A);
    const double d2 = std::fabs((-bIn - qIn) * inv2A);
    const double e1 = std::fabs((-bOut + qOut) * inv2A);
    const double e2 = std::fabs((-bOut - qOut) * inv2A);
    double contents, wall;
    if (kNearPairing) {
      contents = d1 <= d2 ? d1 : d2;
      wall = d1 <= d2 ? e1 - d1 : e2 - d2;
    } else {
      contents = d1 >= d2 ? d1 : d2;
      wall = (e1 >= e2 ? e1 : e2) - contents;
    }
    T.targ[i] = miss ? 0.0 : -p.mu * contents - kWallCoefficient * wall;
    T.miss[i] = miss ? 1.0 : 0.0;
    const bool tie =
        (std::fabs(dIn) <= kTie * (bIn * bIn)) | (std::fabs(dOut) <= kTie * (bOut * bOut));
    T.redo[i] = tie ? 1.0 : T.redo[i];
  };
  const int beside = carry.count < n ? carry.count : n;
  for (int i = 0; i < beside; ++i) {
    walls(i);
    carry.sum += carry.weights[i];
  }
  for (int i = beside; i < n; ++i) walls(i);
  for (int i = beside; i < carry.count; ++i) carry.sum += carry.weights[i];
  carry.count = 0;
}

// Weights of a tile (vectorised), the flagged histories again by the literal
// code, into `out`; carried to be added in history order.
template <typename Literal>
void TileWeights(Tile& T, double omegaScalar, const double* omega, int n, int count,
                 const Literal& literal, double* out, Carry& carry) {
  for (int i = 0; i < n; ++i) {
    const double om = omega ? omega[i] : omegaScalar;
    const double weight = T.w[i] * om * (1 - T.carg[i]) * T.targ[i];
    out[i] = T.miss[i] != 0.0 ? 0.0 : weight;
  }
  // Few tiles hold a flagged history: a vectorised look first, so that the
  // others skip the branch per history.
  int flagged = 0;
  for (int i = 0; i < count; ++i) flagged |= T.redo[i] != 0.0 ? 1 : 0;
  if (flagged != 0) {
    for (int i = 0; i < count; ++i) {
      if (T.redo[i] != 0.0) out[i] = literal(i);
    }
  }
  carry.weights = out;
  carry.count = count;
}

// The histories of one block (u, xi: its draws, `histories` of them) added
// onto `sum` in history order.
double OffAxis(const DetectorFrame& f, const PointConstants& p, const float* u, const double* xi,
               int histories, Tile& T, double sum) {
  Carry carry{sum};
  const double phiMax = OffAxisPhiMax(f);
  const double w = phiMax / kPi;
  const double hL = p.h + L;
  const double invH = 1.0 / p.h, invHL = 1.0 / hL;
  alignas(64) double omega[kTile];
  for (int first = 0; first < histories; first += kTile) {
    const int count = histories - first < kTile ? histories - first : kTile;
    const int n = (count + kLanes - 1) / kLanes * kLanes;
    const float* uu = u + first;
    const double* xx = xi + first;
    for (int i = 0; i < n; ++i) T.phi[i] = phiMax * (2.0f * uu[i] - 1.0f);
    VSin(T.phi, T.sphi, n);
    VCos(T.phi, T.cphi, n);
    // The stages part where a square root or a division waits for another,
    // so that the histories of a stage overlap instead of each waiting along
    // its whole chain; each value is computed as in one pass.
    for (int i = 0; i < n; ++i) {
      const double ss = T.sphi[i] * T.sphi[i];
      // R^2 and 0.25 x 0.0508^2 are the same double (0.0508 = 2 x 0.0254 exactly).
      // A rounding residue below 0 (u = 1) makes root NaN here; such histories
      // are flagged below and taken by the literal code, which holds it at 0.
      const double edge = R * R - p.rho2 * ss;
      const double root = std::sqrt(edge);
      const double rc = p.rho * T.cphi[i];
      T.edge[i] = edge;
      T.root[i] = root;
      T.sNear[i] = rc - root;
      T.sFar[i] = rc + root;
    }
    for (int i = 0; i < n; ++i) {
      const double aMax = T.sFar[i] * invH;    // tan thetaMax
      const double aMin = T.sNear[i] * invHL;  // tan thetaMin
      const double cMax = 1.0 / std::sqrt(1.0 + aMax * aMax);
      const double cMin = 1.0 / std::sqrt(1.0 + aMin * aMin);
      T.x[i] = cMin - (cMin - cMax) * xx[i];
      omega[i] = (cMin - cMax) / 2;
    }
    for (int i = 0; i < n; ++i) {
      const double edge = T.edge[i], root = T.root[i], sNear = T.sNear[i], sFar = T.sFar[i];
      const double aMax = sFar * invH;
      const double a1 = sNear * invH;  // tan theta1
      const double aMin = sNear * invHL;
      const double x = T.x[i];
      const double st = std::sqrt((1 - x) * (1 + x));
      const double invX = 1.0 / x, invSt = 1.0 / st;
      const double tn = st * invX;
      T.st[i] = st;
      // theta < theta1, both in [0, pi/2): x > cos theta1 = 1 / sqrt(1 + a1^2).
      const bool side = (a1 > 0) & (x * x * (1.0 + a1 * a1) > 1.0);
      const double chord = (aMax - a1) * p.h;
      const double reach = (tn - aMin) * (L + p.h);
      const double dSide = chord > reach ? hL * invX - sNear * invSt : 2 * root * invSt;
      const double back = hL * tn;
      const double far = p.h * aMax;
      const double dFront = far > back ? L * invX : sFar * invSt - p.h * invX;
      T.carg[i] = -kCrystalCoefficient * (side ? dSide : dFront);
      T.w[i] = w;
      const double sideGap = x * x * (1.0 + a1 * a1) - 1.0;
      const bool redo = (edge < kEdgeFraction * (R * R)) | (1 - x < kNearOne) |
                        (std::fabs(sNear) < kNearFraction * R) | (std::fabs(sideGap) < kTie) |
                        (std::fabs(chord - reach) <= kTie * std::fabs(chord)) |
                        (std::fabs(far - back) <= kTie * std::fabs(far));
      T.redo[i] = redo ? 1.0 : 0.0;
    }
    Transmission<false>(p, T, n, carry);
    VExp(T.targ, T.targ, n);
    VExp(T.carg, T.carg, n);
    TileWeights(
        T, 0.0, omega, n, count,
        [&](int i) { return OffAxisHistory(f, p.mu, phiMax, uu[i], xx[i]); },
        T.weights[(first / kTile) % 2], carry);
  }
  return carry.Flush();
}

double NearAxis(const DetectorFrame& f, const PointConstants& p, const float* u, const double* xi,
                int histories, Tile& T, double sum) {
  Carry carry{sum};
  const double h = p.h, rho = p.rho;
  const NearAxisPoint np = NearAxisPointOf(f);
  const double thetaMax = np.thetaMax;
  const double theta1 = np.theta1;
  const double cMax = std::cos(thetaMax);
  const double omega = (1.0 - cMax) / 2;
  const double lateralScale = h * std::tan(thetaMax);
  alignas(64) double theta[kTile];
  for (int first = 0; first < histories; first += kTile) {
    const int count = histories - first < kTile ? histories - first : kTile;
    const int n = (count + kLanes - 1) / kLanes * kLanes;
    const float* uu = u + first;
    const double* xx = xi + first;
    for (int i = 0; i < n; ++i) T.x[i] = 1.0 - (1.0 - cMax) * uu[i];
    VAcos(T.x, theta, n);
    for (int i = 0; i < n; ++i) {
      const double x = T.x[i];
      const double st = std::sqrt((1 - x) * (1 + x));
      const double tn = st / x;
      T.st[i] = st;
      double arg = ((h * h) * (tn * tn) + rho * rho - R * R) / (2 * h * rho * tn);
      // Near +-1 acos magnifies the last bit of its argument (the inner-cone
      // histories, whose argument lies outside [-1, 1], do not use it).
      T.redo[i] = (std::fabs(1.0 - std::fabs(arg)) < kNearOne) ? 1.0 : 0.0;
      arg = arg < -1.0 ? -1.0 : arg;
      T.tmp[i] = arg > 1.0 ? 1.0 : arg;
    }
    VAcos(T.tmp, T.tmp2, n);  // phiMax of the restricted-azimuth branch
    for (int i = 0; i < n; ++i) {
      const bool inner = theta[i] < theta1;
      const double phiMax = T.tmp2[i];
      T.phi[i] = inner ? kTwoPi * xx[i] : phiMax * (2 * xx[i] - 1);
      T.w[i] = inner ? 1.0 : phiMax / kPi;
    }
    VSin(T.phi, T.sphi, n);
    VCos(T.phi, T.cphi, n);
    for (int i = 0; i < n; ++i) T.tmp[i] = lateralScale * T.cphi[i] / (h + L);
    VAtan(T.tmp, T.tmp2, n);  // thetaB
    for (int i = 0; i < n; ++i) {
      const double x = T.x[i], st = T.st[i];
      double d;
      if (theta[i] < theta1) {
        d = L;
      } else if (theta[i] <= T.tmp2[i]) {
        d = L / x;
      } else {
        d = (rho * T.cphi[i] +
             std::sqrt(0.25 * 0.0508 * 0.0508 - p.rho2 * (T.sphi[i] * T.sphi[i]))) /
                st -
            h / x;
      }
      T.carg[i] = -kCrystalCoefficient * d;
      const bool tie = (std::fabs(theta[i] - theta1) <= kTie * theta1) |
                       (std::fabs(theta[i] - T.tmp2[i]) <= kTie * std::fabs(theta[i]));
      T.redo[i] = tie ? 1.0 : T.redo[i];
    }
    Transmission<true>(p, T, n, carry);
    VExp(T.targ, T.targ, n);
    VExp(T.carg, T.carg, n);
    TileWeights(
        T, omega, nullptr, n, count,
        [&](int i) { return NearAxisHistory(f, p.mu, np, uu[i], xx[i]); },
        T.weights[(first / kTile) % 2], carry);
  }
  return carry.Flush();
}

}  // namespace

double RPT_KERNEL_FN(const DetectorGeometry& g, double mu, const GridPoint& point,
                     std::int64_t uniformState, std::uint32_t libraryState, int histories) {
  alignas(64) float u[kPadded];
  alignas(64) double xi[kPadded];
  const DetectorFrame f = BuildFrame(g.xd, g.yd, g.zd, point.x, point.y, point.z);
  PointConstants p;
  p.h = f.h;
  p.rho = f.rho;
  p.rho2 = f.rho * f.rho;
  p.mu = mu;
  p.reversed = !(f.z2 <= f.zd2);
  p.cPsi = std::cos(f.psi);
  p.sPsi = std::sin(f.psi);
  p.px = f.x2;
  p.py = f.y2 * p.cPsi + f.z2 * p.sPsi;
  p.pz = -f.y2 * p.sPsi + f.z2 * p.cPsi;
  p.t = std::tan(kConeHalfAngle);
  p.t2 = p.t * p.t;
  p.cInner =
      p.px * p.px + p.py * p.py - (p.pz * p.pz) * p.t2 - (kInnerTwoR0 * p.pz) * p.t - kInnerR0Sq;
  p.cOuter =
      p.px * p.px + p.py * p.py - (p.pz * p.pz) * p.t2 - (kOuterTwoR0 * p.pz) * p.t - kOuterR0Sq;
  Tile tile;
  const bool nearAxis = f.rho <= kCrystalRadius;
  const ChainConstants& k = Chains();
  auto s = static_cast<std::uint64_t>(uniformState);
  std::uint32_t r = libraryState;
  double sum = 0;
  for (long long done = 0; done < histories; done += kPadded) {  // no overflow near INT_MAX
    const int count = histories - done < kPadded ? static_cast<int>(histories - done) : kPadded;
    Draw(static_cast<std::int64_t>(s), r, count, u, xi);
    sum =
        nearAxis ? NearAxis(f, p, u, xi, count, tile, sum) : OffAxis(f, p, u, xi, count, tile, sum);
    s = s * k.uniformBlock % static_cast<std::uint64_t>(UniformRand::kModulus);
    r = r * k.libBlockMul + k.libBlockAdd;
  }
  return sum / histories;
}

}  // namespace rpt::montecarlo::kernel_detail
