#pragma once
// The choice of photon model for a calibration run. The documented model is
// the default and writes the files it always wrote; the exact model
// (exact_model.h) estimates the same efficiency with exact path lengths.
// Both write the same file formats and consume the same random draws, so the
// library generator's state after a run does not depend on the model.

#include <cstdint>
#include <optional>
#include <string>

#include "montecarlo/generators.h"
#include "montecarlo/grid.h"
#include "montecarlo/response.h"

namespace rpt::montecarlo {

enum class PhotonModel { kDocumented, kExact };

const char* PhotonModelName(PhotonModel model);  // "documented", "exact"
std::optional<PhotonModel> PhotonModelFromName(const std::string& name);

// The fast path of either model for points[0..n) of one detector, from the
// generator states before the first draw of points[0].
void ModelEfficiencies(PhotonModel model, const DetectorGeometry& detector, double mu,
                       const GridPoint* points, int n, double uniformState,
                       std::uint32_t libraryState, double* out);

// The literal sequential form of either model at one point, the generators
// carried from the point before.
double LiteralModelEfficiency(PhotonModel model, const DetectorGeometry& detector, double mu,
                              const GridPoint& point, UniformRand& uniform, LibraryRand& library);

}  // namespace rpt::montecarlo
