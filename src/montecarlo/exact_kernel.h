#pragma once
// The vectorised variants of the exact model's efficiency, one per
// instruction set (exact_kernel_*.cpp, each including exact_kernel_body.h);
// ExactEfficiencies() picks the one ActiveKernelIsa() names.

#include <cstdint>

#include "montecarlo/grid.h"
#include "montecarlo/response.h"

namespace rpt::montecarlo::exact_detail {

using PointKernel = double (*)(const DetectorGeometry&, double mu, const GridPoint&,
                               std::int64_t uniformState, std::uint32_t libraryState,
                               int histories);
double PointScalar(const DetectorGeometry&, double, const GridPoint&, std::int64_t, std::uint32_t,
                   int);
double PointAvx2(const DetectorGeometry&, double, const GridPoint&, std::int64_t, std::uint32_t,
                 int);
double PointAvx512(const DetectorGeometry&, double, const GridPoint&, std::int64_t, std::uint32_t,
                   int);

}  // namespace rpt::montecarlo::exact_detail
