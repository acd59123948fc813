#include "montecarlo/photon_model.h"

#include "montecarlo/efficiency.h"
#include "montecarlo/exact_model.h"
#include "montecarlo/fast_kernel.h"
#include "montecarlo/frame.h"

namespace rpt::montecarlo {

const char* PhotonModelName(PhotonModel model) {
  return model == PhotonModel::kExact ? "exact" : "documented";
}

std::optional<PhotonModel> PhotonModelFromName(const std::string& name) {
  if (name == "documented") return PhotonModel::kDocumented;
  if (name == "exact") return PhotonModel::kExact;
  return std::nullopt;
}

void ModelEfficiencies(PhotonModel model, const DetectorGeometry& detector, double mu,
                       const GridPoint* points, int n, double uniformState,
                       std::uint32_t libraryState, double* out) {
  if (model == PhotonModel::kExact) {
    ExactEfficiencies(detector, mu, points, n, uniformState, libraryState, out);
  } else {
    FastEfficiencies(detector, mu, points, n, uniformState, libraryState, out);
  }
}

double LiteralModelEfficiency(PhotonModel model, const DetectorGeometry& g, double mu,
                              const GridPoint& q, UniformRand& uniform, LibraryRand& library) {
  if (model == PhotonModel::kExact) {
    return ExactEfficiency(ExactPointOf(g, q.x, q.y, q.z), mu, uniform, library);
  }
  return Efficiency(BuildFrame(g.xd, g.yd, g.zd, q.x, q.y, q.z), mu, uniform, library);
}

}  // namespace rpt::montecarlo
