/*
 * Routes efficiency estimates to the exact or the documented photon model, so callers choose by
 * enum or by name. One route handles a batch of points from given generator states, and another
 * handles a single point with generators the caller carries along. A third derives its own
 * starting states from the coordinates and then runs the batch route on one point.
 */
#include "montecarlo/photon_model.h"

#include <bit>

#include "montecarlo/efficiency.h"
#include "montecarlo/exact_model.h"
#include "montecarlo/fast_kernel.h"
#include "montecarlo/frame.h"

namespace rpt::montecarlo {

const char* PhotonModelName(PhotonModel model) {
  return model == PhotonModel::kExact ? "exact" : "documented";
}

// Matching is exact and case-sensitive; an unknown name gives an empty optional, leaving the
// caller to respond.
std::optional<PhotonModel> PhotonModelFromName(const std::string& name) {
  if (name == "documented") return PhotonModel::kDocumented;
  if (name == "exact") return PhotonModel::kExact;
  return std::nullopt;
}

void ModelEfficiencies(PhotonModel model, const DetectorGeometry& detector, double mu,
                       const GridPoint* points, int n, double uniformState,
                       std::uint32_t libraryState, double* out, int histories) {
  if (model == PhotonModel::kExact) {
    ExactEfficiencies(detector, mu, points, n, uniformState, libraryState, out, histories);
  } else {
    FastEfficiencies(detector, mu, points, n, uniformState, libraryState, histories, out);
  }
}

double LiteralModelEfficiency(PhotonModel model, const DetectorGeometry& g, double mu,
                              const GridPoint& q, UniformRand& uniform, LibraryRand& library,
                              int histories) {
  if (model == PhotonModel::kExact) {
    return ExactEfficiency(ExactPointOf(g, q.x, q.y, q.z), mu, uniform, library, histories);
  }
  return Efficiency(BuildFrame(g.xd, g.yd, g.zd, q.x, q.y, q.z), mu, uniform, library, histories);
}

namespace {
// The running hash enters each step, so the order of values matters: swapping x and y gives
// another result.
std::uint64_t Mix(std::uint64_t h, double v) {
  // splitmix64 over the value's bits: nearby positions get unrelated stretches.
  h ^= std::bit_cast<std::uint64_t>(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h += 0x9e3779b97f4a7c15ull;
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}
}  // namespace

double IndependentEfficiency(PhotonModel model, const DetectorGeometry& detector, double mu,
                             double x, double y, double z, int histories) {
  std::uint64_t h = 0;
  for (double v : {detector.xd, detector.yd, detector.zd, x, y, z}) h = Mix(h, v);
  // Any state of 1 .. 2^31 - 2 is on the uniform generator's single cycle.
  const double uniformState = 1.0 + static_cast<double>((h >> 32) % 2147483646ull);
  const auto libraryState = static_cast<std::uint32_t>(h);
  const GridPoint point{x, y, z};
  double e = 0;
  ModelEfficiencies(model, detector, mu, &point, 1, uniformState, libraryState, &e,
                    histories < 1 ? 1 : histories);
  return e;
}

}  // namespace rpt::montecarlo
