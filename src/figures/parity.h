#pragma once
// The parity picture of a tuned detector model: each known position's
// measured counts against the counts the model expects there, one colour and
// marker per detector, with the line y = x on which a perfect model's points
// would lie (up to the counts' own noise). Both axes show counts over the
// same range and keep the same scale, so a distance from the line reads the
// same whichever way it points; the scales are logarithmic when the counts
// span two decades or more.

#include <QColor>
#include <array>
#include <vector>

class QCustomPlot;

namespace rpt::figures {

struct ParityCounts {
  // [known position][detector]: the counts summed over the position's records.
  std::vector<std::array<double, 12>> measured, model;
};

// True when the picture's scales are logarithmic: every count drawn is above
// 0 and the largest is at least 100 times the smallest.
bool ParityLogScales(const ParityCounts& counts);

// Draws the picture from scratch onto plot (whatever it held before).
// Positions or detectors without a finite count on both sides are left out.
void DrawParity(QCustomPlot& plot, const ParityCounts& counts);

// Widens one axis's range about its middle (in decades on log scales) so
// that both axes have the same scale at the plot's current layout; call once
// the plot has its final size. Idempotent: it starts from the drawn range.
void EqualParityScales(QCustomPlot& plot);

// The colour of detector d (0-based) in the picture.
QColor DetectorColour(int detector);

}  // namespace rpt::figures
