#pragma once
// The eleven result files of an analysis run. Positions are written in
// centimetres, velocities and deviations in metres per second, no headers.
//
// A cell is written when its count is greater than the minimum count. Cells
// without samples are never written, even when a negative minimum count would
// let them through: they have no mean to print.
//
// Position columns: a height bin i as i / 2 + 10 (its lower edge); an x or y
// bin j as j / 2 - 10 + 0.5 (its lower edge); a radius bin j (0-based) as
// (j + 1) / 2, the outer edge of the ring. Mean columns: the mean of the
// fourth entry argument, then of the third, which for the X-Y grid (fed
// x, y, vx, vy) puts the mean vy before the mean vx.

#include <cstdio>

#include "analysis/grids.h"

namespace rpt::analysis {

// R-Z.txt: "%+9.2f %+9.2f %+9.5f %+9.5f\n" (no blank before the line break).
void WriteRZ(std::FILE* out, const Grid& rz, int min_count);

// X-Z.txt / Y-Z.txt / X-Y.txt ("... %+9.5f \n") with DXZ.txt / DYZ.txt /
// DXY.txt ("%+9.2f %+9.2f %+9.5f \n", percent of all the grid's samples),
// written cell by cell in the same walk.
void WriteMeansAndOccupancy(std::FILE* means, std::FILE* occupancy, const Grid& grid,
                            int min_count);

// SD-R-Z.txt, SD-X-Z.txt, SD-Y-Z.txt: population deviations,
// "%+9.2f %+9.2f %+9.5f %+9.5f\n".
void WriteDeviations(std::FILE* out, const Grid& grid, int min_count);

// "Axial Segregation Complete.txt". With no sample at all every percentage
// is printed as 0.00.
void WriteHistogram(std::FILE* out, const HeightHistogram& histogram);

// The position column of bin k of an axis, in centimetres.
double PositionColumn(Axis axis, int k);

}  // namespace rpt::analysis
