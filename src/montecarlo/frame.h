#pragma once
// Geometry of one detector seen from one tracer position: the detector frame,
// the photon's direction cosines, its crossings of the two conical wall
// surfaces and its transmission out of the vessel. Lengths in metres.
//
// A detector position is the centre of the crystal's front face; the
// crystal's axis is horizontal and points at the vessel axis.

namespace rpt::montecarlo {

struct DetectorFrame {
  double phiD = 0;                // azimuth of the detector about the vessel axis
  double x1 = 0, y1 = 0, z1 = 0;  // tracer in the frame rotated by phiD
  double xd1 = 0;                 // detector's distance from the axis in that frame
  double zd = 0;                  // detector height
  double h = 0;                   // axial distance tracer -> plane of the front face
  double rho = 0;                 // distance of the tracer from the detector axis
  double psi = 0;                 // rotation about the detector axis
  double x2 = 0, y2 = 0, z2 = 0;  // tracer in the detector frame
  double zd2 = 0;                 // detector height in the detector frame
};

// Azimuth of a detector at (xd, yd) about the vessel axis: atan(yd / xd), plus
// pi (3.14159) unless xd > 0. Undefined on the axis (xd = yd = 0).
double DetectorAzimuth(double xd, double yd);

// Builds the frame. The detector must not lie on the vessel axis
// (xd = yd = 0), where its azimuth is undefined; callers check that.
DetectorFrame BuildFrame(double xd, double yd, double zd, double X, double Y, double Z);

struct Direction {
  double c1 = 0, c2 = 0, c3 = 0;
};

// Direction cosines in the detector frame for polar angle theta (from the
// detector axis) and azimuth phi, written out as in the model:
// cos of the three direction angles, the x direction reversed for a tracer
// above the detector's axis height.
Direction DirectionCosines(const DetectorFrame& f, double theta, double phi);

struct Crossings {
  bool miss = true;
  double first = 0;   // distance to the root with +sqrt(D)
  double second = 0;  // distance to the root with -sqrt(D)
};

// Crossings of the ray from the tracer along `dir` with the wall surface
// x^2 + y^2 - z^2 t^2 - twoR0 z t - r0sq = 0. D < 0 is a miss, D = 0 is not.
Crossings WallCrossings(const DetectorFrame& f, const Direction& dir, double twoR0, double r0sq);

enum class Regime { kNearAxis, kOffAxis };

struct Transmission {
  bool miss = true;
  double value = 0;  // exp(-mu x contents path - 0.0297 x wall path)
};

// Transmission through the vessel contents (coefficient mu per metre) and the
// wall; the two regimes pair the roots of the wall crossings differently.
Transmission TransmissionOf(const DetectorFrame& f, double theta, double phi, Regime regime,
                            double mu);

}  // namespace rpt::montecarlo
