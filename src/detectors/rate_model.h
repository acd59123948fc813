#pragma once
// Where a simulated detector's counts come from: the expected count rate of
// detector n (1..12) at time t (seconds of the injectable clock).

#include <array>
#include <functional>

namespace detectors {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

class RateModel {
 public:
  virtual ~RateModel() = default;
  virtual double Rate(int detector, double t_seconds) const = 0;
};

// The detector positions of the station's default setup
// (util/default_setup.h), in metres.
std::array<Vec3, 12> DefaultLayout();

// The tracer's closed path inside the conical vessel: a slow vertical
// oscillation between 0.05 and 0.25 m combined with a circulation at half
// the local wall radius, period about 20 s.
Vec3 TracerPosition(double t_seconds);

// Inverse-square law around the tracer path: rate = strength / d^2 with d
// the tracer-detector distance in metres.
class InverseSquareModel : public RateModel {
 public:
  explicit InverseSquareModel(std::array<Vec3, 12> layout = DefaultLayout(),
                              double strength = 80.0);
  double Rate(int detector, double t_seconds) const override;

 private:
  std::array<Vec3, 12> layout_;
  double strength_;
};

// Any rate as a function of detector and tracer position (for example the
// calibrated detector response), along the closed tracer path above or any
// other path of clock time.
class PathResponseModel : public RateModel {
 public:
  using Response = std::function<double(int detector, const Vec3& tracer)>;
  using Path = std::function<Vec3(double t_seconds)>;
  explicit PathResponseModel(Response response, Path path = TracerPosition)
      : response_(std::move(response)), path_(std::move(path)) {}
  double Rate(int detector, double t_seconds) const override {
    return response_(detector, path_(t_seconds));
  }

 private:
  Response response_;
  Path path_;
};

}  // namespace detectors
