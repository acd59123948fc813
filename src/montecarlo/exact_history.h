#pragma once
// The arithmetic of one exact-model history once the azimuth's sine and
// cosine are known: shared by the literal form (exact_model.cpp) and the
// vectorised kernels, so it is written without branches (selects only) and
// inlined into each kernel's loops.

#include <cmath>

#include "montecarlo/constants.h"
#include "montecarlo/exact_model.h"

namespace rpt::montecarlo::exact_detail {

inline double Min(double a, double b) { return b < a ? b : a; }
inline double Max(double a, double b) { return a < b ? b : a; }

// The quadratic's discriminant and the stable form's q (no cancellation
// when A is near 0), the part of InsideLength() up to its square root.
struct Roots {
  double D, q;
};
[[gnu::always_inline]] inline Roots RootsOf(double A, double B, double C) {
  const double D = B * B - 4.0 * A * C;
  return {D, -0.5 * (B + std::copysign(std::sqrt(Max(D, 0.0)), B))};
}

[[gnu::always_inline]] inline double InsideLength(double A, double B, double C, double g0,
                                                  double gs, double S, Roots roots) {
  // The upper nappe: g0 + s gs > 0.
  const double sApex = -g0 / gs;
  double lo = 0, hi = S;
  lo = gs > 0 ? Max(lo, sApex) : lo;
  hi = gs < 0 ? Min(hi, sApex) : hi;
  hi = ((gs == 0) & (g0 <= 0)) ? lo : hi;
  const double D = roots.D, q = roots.q;
  const double r1 = q / A, r2 = C / q;
  const double rl = Min(r1, r2), rh = Max(r1, r2);
  // A >= 0: inside between the roots; A < 0 (a ray steeper than the wall):
  // inside beyond them on both sides.
  const double between = Max(0.0, Min(hi, rh) - Max(lo, rl));
  const double below = Max(0.0, Min(hi, rl) - lo);
  const double above = Max(0.0, hi - Max(lo, rh));
  const double withRoots = A >= 0 ? between : below + above;
  const double noRoots = A < 0 ? Max(0.0, hi - lo) : 0.0;
  return D > 0 ? withRoots : noRoots;
}

[[gnu::always_inline]] inline double InsideLength(double A, double B, double C, double g0,
                                                  double gs, double S) {
  return InsideLength(A, B, C, g0, gs, S, RootsOf(A, B, C));
}

// One history in five steps, each ending where the next waits for a square
// root or a division: HistoryParts() takes them one after another, the
// vectorised kernels each over a whole tile before the next, so that the
// histories of a step overlap. The operations are the same either way.

// The crystal's cross-section along this azimuth: lateral distances sNear..sFar.
struct CrossSection {
  double sNear, sFar;
};
[[gnu::always_inline]] inline CrossSection CrossSectionOf(const ExactPoint& p, double sphi,
                                                          double cphi) {
  constexpr double R = kCrystalRadius;
  const double rho = p.rho;
  const double root = std::sqrt(Max(0.0, R * R - (rho * rho) * (sphi * sphi)));
  return {rho * cphi - root, rho * cphi + root};
}

// Its silhouette: from the back face's near edge (or the axis direction when
// the tracer lies within the cross-section) to the front face's far edge;
// cos theta from xi over it.
struct Polar {
  double c, omega;
};
[[gnu::always_inline]] inline Polar PolarOf(const ExactPoint& p, double xi, CrossSection x) {
  const double h = p.h, hL = p.h + kCrystalLength;
  const double cMax = h / std::sqrt(h * h + x.sFar * x.sFar);
  const double cMin = x.sNear > 0 ? hL / std::sqrt(hL * hL + x.sNear * x.sNear) : 1.0;
  return {cMin - (cMin - cMax) * xi, (cMin - cMax) / 2};
}

// The chord through the crystal and the ray's two wall quadratics.
struct Ray {
  double chord, entry, A, bIn, bOut, gs;
};
[[gnu::always_inline]] inline Ray RayOf(const ExactPoint& p, double sphi, double cphi,
                                        CrossSection x, double c) {
  const double h = p.h, hL = p.h + kCrystalLength;
  const double s = std::sqrt((1 - c) * (1 + c));
  Ray out;
  // Chord: the ray inside both the slab h..h+L and the lateral band.
  const double invC = 1.0 / c;
  const double invS = 1.0 / Max(s, 1e-300);
  const double a1 = h * invC, a2 = hL * invC;
  const double entry = Max(Max(Min(a1, a2), x.sNear * invS), 0.0);
  const double exit = Min(Max(a1, a2), x.sFar * invS);
  out.chord = Max(0.0, exit - entry);
  out.entry = entry;
  // The direction in the vessel frame and the two walls up to the crystal.
  const double ly = cphi * p.ay - sphi * p.az;
  const double lz = cphi * p.az + sphi * p.ay;
  const double ux = c, uy = s * ly, uz = s * lz;
  const double gs = uz * p.tanCone;
  out.A = ux * ux + uy * uy - gs * gs;
  const double base = 2.0 * (p.x * ux + p.y * uy);
  out.bIn = base - 2.0 * p.gIn * gs;
  out.bOut = base - 2.0 * p.gOut * gs;
  out.gs = gs;
  return out;
}

// The paths inside the contents and the wall, up to the crystal.
[[gnu::always_inline]] inline void WallPaths(const ExactPoint& p, const Ray& r, Roots in, Roots out,
                                             double& contents, double& wall) {
  const double inner = InsideLength(r.A, r.bIn, p.cIn, p.gIn, r.gs, r.entry, in);
  const double outer = InsideLength(r.A, r.bOut, p.cOut, p.gOut, r.gs, r.entry, out);
  contents = inner;
  wall = Max(0.0, outer - inner);
}

// One history: xi and the azimuth's sine and cosine in, its parts out.
[[gnu::always_inline]] inline ExactHistoryParts HistoryParts(const ExactPoint& p, double xi,
                                                             double sphi, double cphi) {
  const CrossSection x = CrossSectionOf(p, sphi, cphi);
  const Polar polar = PolarOf(p, xi, x);
  const Ray ray = RayOf(p, sphi, cphi, x, polar.c);
  ExactHistoryParts out;
  out.omega = polar.omega;
  out.chord = ray.chord;
  out.entry = ray.entry;
  WallPaths(p, ray, RootsOf(ray.A, ray.bIn, p.cIn), RootsOf(ray.A, ray.bOut, p.cOut), out.contents,
            out.wall);
  return out;
}

}  // namespace rpt::montecarlo::exact_detail
