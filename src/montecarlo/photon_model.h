#pragma once
// The choice of photon model for a calibration run. The documented model is
// the default and writes the files it always wrote; the exact model
// (exact_model.h) estimates the same efficiency with exact path lengths.
// Both write the same file formats and consume the same random draws, so the
// library generator's state after a run does not depend on the model.

#include <cstdint>
#include <optional>
#include <string>

#include "montecarlo/constants.h"
#include "montecarlo/generators.h"
#include "montecarlo/grid.h"
#include "montecarlo/response.h"

namespace rpt::montecarlo {

enum class PhotonModel { kDocumented, kExact };

const char* PhotonModelName(PhotonModel model);  // "documented", "exact"
std::optional<PhotonModel> PhotonModelFromName(const std::string& name);

// The fast path of either model for points[0..n) of one detector, from the
// generator states before the first draw of points[0], `histories` draws of
// each generator per point.
void ModelEfficiencies(PhotonModel model, const DetectorGeometry& detector, double mu,
                       const GridPoint* points, int n, double uniformState,
                       std::uint32_t libraryState, double* out, int histories = kHistoryCount);

// The literal sequential form of either model at one point, the generators
// carried from the point before.
double LiteralModelEfficiency(PhotonModel model, const DetectorGeometry& detector, double mu,
                              const GridPoint& point, UniformRand& uniform, LibraryRand& library,
                              int histories = kHistoryCount);

// The efficiency a real detector at `detector` shows with the tracer at
// (x, y, z): the model's estimate from `histories` histories drawn from a
// stretch of both generators chosen by the detector and the position (a hash
// of their coordinates), so that the estimates at different positions are
// independent rather than one smooth error shared by all. A stand-in for
// real counts needs this: a single common-random-number estimate per position
// carries a bias of a few per cent that varies smoothly with the geometry,
// which a fit of gains and positions to those counts absorbs.
double IndependentEfficiency(PhotonModel model, const DetectorGeometry& detector, double mu,
                             double x, double y, double z, int histories);

}  // namespace rpt::montecarlo
