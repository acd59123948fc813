// Built with -ffp-contract=off: counts and the crystal factor follow the
// written order of operations.
#include "montecarlo/response.h"

#include <cmath>
#include <cstdio>

#include "montecarlo/constants.h"
#include "montecarlo/efficiency.h"
#include "util/error.h"

namespace rpt::montecarlo {

// For a cylinder's side surface V/S is half the radius, 1.27 cm here, so the exponent is about
// -0.61 and the factor about 0.528.
float CrystalFactor() {
  const float radius = 2.54f, length = 5.08f;
  const float volume = static_cast<float>(((kPi * radius) * radius) * length);
  const float surface = static_cast<float>((kTwoPi * radius) * length);
  return static_cast<float>(1 - 0.8698f * std::exp(-0.4807f * volume / surface));
}

// Dead time makes counts level off towards countTime / deadTime. A true rate of 10000 per second
// with 1e-5 s dead time gives 10000 / 1.1, about 9091 counts in one second.
double CountsOf(double countTime, double activityBq, double deadTime, double efficiency) {
  const double cf = CrystalFactor();
  return (countTime * kGammaYield * activityBq * cf * efficiency) /
         (deadTime * kGammaYield * activityBq * cf * efficiency + 1.0);
}

std::string SimCountFileName(int detector) {
  if (detector < 1 || detector > kDetectorCount) {
    throw Error("detector " + std::to_string(detector) + " is outside 1..12");
  }
  char name[32];
  std::snprintf(name, sizeof name, "MCSimSen%02d.txt", detector);
  return name;
}

double ExpectedCountRate(const DetectorGeometry& detector, double activityBq, double x, double y,
                         double z, double deadTime, double mu, int estimates, double gain) {
  if (detector.xd == 0 && detector.yd == 0) return 0.0;
  const DetectorFrame f = BuildFrame(detector.xd, detector.yd, detector.zd, x, y, z);
  UniformRand uniform;
  LibraryRand library;
  // At least one estimate is made, which also keeps the average below from dividing by zero.
  const int n = estimates < 1 ? 1 : estimates;
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += Efficiency(f, mu, uniform, library);
  // The gain acts before the dead-time law, so doubling it less than doubles the registered rate
  // when dead time is above zero.
  const double efficiency = sum / n * gain;
  const double trueRate =
      kGammaYield * activityBq * static_cast<double>(CrystalFactor()) * efficiency;
  return trueRate / (deadTime * trueRate + 1.0);
}

}  // namespace rpt::montecarlo
