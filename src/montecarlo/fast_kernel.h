#pragma once
// The fast path of the efficiency: the same model as efficiency.h, with each
// grid point an independent work item that starts both generators by
// jump-ahead, so any split of the points over threads gives bit-identical
// results. Inside a point the histories run in vector lanes, stage by stage
// over tiles, and the weights are summed in history order.
//
// Against the literal path it differs only by rounding: it uses identities
// (cos(acos x) = x, sin(acos x) = sqrt((1-x)(1+x)), tan(atan a) = a,
// cos(atan a) = 1/sqrt(1+a^2), |s| for the distance to a crossing, the angle
// addition formula for 3.14159 - theta) and vector versions of the math
// functions. The instruction set is picked at run time; every variant gives
// the literal results to rounding, and one variant always gives the same bits.

#include <cstdint>

#include "montecarlo/grid.h"
#include "montecarlo/response.h"

namespace rpt::montecarlo {

enum class KernelIsa { kScalar, kAvx2, kAvx512 };

// The variant in use: the widest the processor supports, unless forced.
KernelIsa ActiveKernelIsa();
void ForceKernelIsa(KernelIsa isa);  // tests and benchmarks
const char* KernelIsaName(KernelIsa isa);

// Efficiencies of points[0..n) for one detector. `uniformState` and
// `libraryState` are the generator states before the first draw of
// points[0]; point i starts from them advanced by 1001 i draws.
void FastEfficiencies(const DetectorGeometry& detector, double mu, const GridPoint* points, int n,
                      double uniformState, std::uint32_t libraryState, double* out);
// The same with `histories` (>= 1) histories per point: point i starts from
// the states advanced by `histories` i draws, its efficiency is the sum of
// its weights (in history order) over `histories`. 1001 is the call above.
void FastEfficiencies(const DetectorGeometry& detector, double mu, const GridPoint* points, int n,
                      double uniformState, std::uint32_t libraryState, int histories, double* out);

namespace kernel_detail {
// One variant: efficiency of one point from its own starting states.
using PointKernel = double (*)(const DetectorGeometry&, double mu, const GridPoint&,
                               std::int64_t uniformState, std::uint32_t libraryState,
                               int histories);
double PointScalar(const DetectorGeometry&, double, const GridPoint&, std::int64_t, std::uint32_t,
                   int);
double PointAvx2(const DetectorGeometry&, double, const GridPoint&, std::int64_t, std::uint32_t,
                 int);
double PointAvx512(const DetectorGeometry&, double, const GridPoint&, std::int64_t, std::uint32_t,
                   int);
}  // namespace kernel_detail

}  // namespace rpt::montecarlo
