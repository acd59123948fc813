#include "flow/flow_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>

#include "analysis/coordinate_reader.h"
#include "reconstruction/likelihood_run.h"
#include "reconstruction/velocity_file.h"
#include "util/error.h"
#include "util/parallel_for.h"

namespace rpt::flow {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string CountMismatch(std::size_t n, std::size_t m) {
  return "holds " + std::to_string(n) + " records and its coordinate file " + std::to_string(m) +
         "; it belongs to another run";
}

}  // namespace

void DifferencePositions(FlowInput* in, const std::vector<reconstruction::SigmaPoint>* sigma) {
  const std::size_t n = in->size();
  in->source = VelocitySource::kCentralDifferences;
  in->vx.assign(n, kNaN);
  in->vy.assign(n, kNaN);
  in->vz.assign(n, kNaN);
  in->noise_x.assign(n, 0.0);
  in->noise_y.assign(n, 0.0);
  in->noise_z.assign(n, 0.0);
  in->noise_known = sigma != nullptr;
  in->noise_scale = {1, 1, 1};
  in->noise_is_posterior = false;
  if (sigma) {
    for (std::size_t i = 0; i < n; ++i) {
      if ((*sigma)[i].failed) in->has_position[i] = 0;
    }
  }
  const std::vector<double>* p[3] = {&in->x, &in->y, &in->z};
  std::vector<double>* v[3] = {&in->vx, &in->vy, &in->vz};
  std::vector<double>* noise[3] = {&in->noise_x, &in->noise_y, &in->noise_z};
  double scatter[3] = {0, 0, 0}, stated[3] = {0, 0, 0};
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (!in->has_position[i - 1] || !in->has_position[i] || !in->has_position[i + 1]) continue;
    const double h1 = in->t[i] - in->t[i - 1], h2 = in->t[i + 1] - in->t[i];
    if (!(h1 > 0) || !(h2 > 0)) continue;
    const double H = h1 + h2;
    const double a_next = h1 / (h2 * H), a_prev = h2 / (h1 * H), a_here = (h2 - h1) / (h1 * h2);
    for (int c = 0; c < 3; ++c) {
      const std::vector<double>& q = *p[c];
      (*v[c])[i] = a_next * q[i + 1] + a_here * q[i] - a_prev * q[i - 1];
      if (!sigma) continue;
      const double sn = (*sigma)[i + 1].sigma[c], sh = (*sigma)[i].sigma[c],
                   sp = (*sigma)[i - 1].sigma[c];
      (*noise[c])[i] =
          a_next * a_next * sn * sn + a_here * a_here * sh * sh + a_prev * a_prev * sp * sp;
      // The guard: the two one-sided rates differ by their noise (and by the
      // path's acceleration, which only adds).
      const double d = (q[i + 1] - q[i]) / h2 - (q[i] - q[i - 1]) / h1;
      const double g = 1 / h1 + 1 / h2;
      scatter[c] += d * d;
      stated[c] += sn * sn / (h2 * h2) + sh * sh * g * g + sp * sp / (h1 * h1);
    }
  }
  if (!sigma) return;
  for (int c = 0; c < 3; ++c) {
    if (!(stated[c] > 0)) continue;
    const double f = std::min(1.0, scatter[c] / stated[c]);
    in->noise_scale[c] = f;
    if (f < 1) {
      for (double& value : *noise[c]) value *= f;
    }
  }
}

namespace {

// The clock stamp of a coordinate record, to check a companion's records
// against.
struct Stamp {
  int hour, minute, second, millisecond;
  long line;
};

void ReadCoordinates(const std::string& path, FlowInput* in, std::vector<Stamp>* stamps) {
  analysis::CoordinateReader reader(path);
  reader.SkipHeader();
  analysis::CoordinateRecord r;
  double time = 0;
  while (reader.Next(&r)) {
    if (!in->t.empty()) time += r.interval_s + r.interval_ms / 1000.0;
    in->t.push_back(time);
    in->x.push_back(r.x);
    in->y.push_back(r.y);
    in->z.push_back(r.z);
    stamps->push_back({static_cast<int>(std::lround(r.hour)),
                       static_cast<int>(std::lround(r.minute)),
                       static_cast<int>(std::lround(r.second)),
                       static_cast<int>(std::lround(r.millisecond)), r.line});
  }
}

}  // namespace

FlowFiles FindFlowFiles(const std::string& coordinate_path) {
  FlowFiles files;
  files.coordinate = coordinate_path;
  const std::string velocity = reconstruction::VelocityFileName(coordinate_path);
  const std::string uncertainty = reconstruction::UncertaintyFileName(coordinate_path);
  if (Exists(velocity)) {
    files.velocity = velocity;
  } else if (Exists(uncertainty)) {
    files.uncertainty = uncertainty;
  }
  return files;
}

FlowInput LoadFlowInput(const std::string& coordinate_path) {
  return LoadFlowInput(FindFlowFiles(coordinate_path));
}

FlowInput LoadFlowInput(const FlowFiles& files) {
  FlowInput in;
  const std::string& coordinate_path = files.coordinate;
  in.path = coordinate_path;
  const std::string& velocity = files.velocity;
  const std::string& uncertainty = files.uncertainty;
  const bool has_velocity = !velocity.empty();
  const bool has_uncertainty = !has_velocity && !uncertainty.empty();

  // The coordinate file and the one companion used are read at the same
  // time, each on a thread of its own; the errors are reported in a fixed
  // order (the coordinate file's first), whichever thread failed first.
  std::vector<Stamp> stamps;
  std::vector<reconstruction::VelocityPoint> vp;
  std::vector<reconstruction::SigmaPoint> sigma;
  std::exception_ptr failed[2];
  ParallelOptions parallel;
  parallel.threads = has_velocity || has_uncertainty ? 2 : 1;
  ParallelFor(has_velocity || has_uncertainty ? 2 : 1, parallel, [&](int item) {
    try {
      if (item == 0) {
        ReadCoordinates(coordinate_path, &in, &stamps);
      } else if (has_velocity) {
        vp = reconstruction::ReadVelocityFile(velocity);
      } else {
        sigma = reconstruction::ReadUncertaintyFile(uncertainty);
      }
    } catch (...) {
      failed[item] = std::current_exception();
    }
  });
  for (const std::exception_ptr& e : failed) {
    if (e) std::rethrow_exception(e);
  }

  const std::size_t n = in.size();
  if (n == 0) ThrowFileError(coordinate_path, "holds no record; there is no flow to describe");
  in.has_position.assign(n, 1);

  if (has_uncertainty) {
    if (sigma.size() != n) ThrowFileError(uncertainty, CountMismatch(sigma.size(), n));
    in.uncertainty_path = uncertainty;
  }
  if (!has_velocity) {
    DifferencePositions(&in, in.uncertainty_path.empty() ? nullptr : &sigma);
    return in;
  }
  if (vp.size() != n) ThrowFileError(velocity, CountMismatch(vp.size(), n));
  in.velocity_path = velocity;
  in.source = VelocitySource::kCompanion;
  in.noise_known = true;
  in.noise_is_posterior = true;
  in.vx.assign(n, kNaN);
  in.vy.assign(n, kNaN);
  in.vz.assign(n, kNaN);
  in.noise_x.assign(n, 0.0);
  in.noise_y.assign(n, 0.0);
  in.noise_z.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const reconstruction::VelocityPoint& p = vp[i];
    const Stamp& s = stamps[i];
    if (p.hour != s.hour || p.minute != s.minute || p.second != s.second ||
        p.millisecond != s.millisecond) {
      ThrowLineError(velocity, p.line,
                     "the time stamp differs from the coordinate file's (line " +
                         std::to_string(s.line) + "); it belongs to another run");
    }
    if (p.failed) {
      in.has_position[i] = 0;
      continue;
    }
    in.vx[i] = p.v[0];
    in.vy[i] = p.v[1];
    in.vz[i] = p.v[2];
    in.noise_x[i] = p.sigma[0] * p.sigma[0];
    in.noise_y[i] = p.sigma[1] * p.sigma[1];
    in.noise_z[i] = p.sigma[2] * p.sigma[2];
  }
  return in;
}

std::string DescribeVelocitySource(const FlowInput& in) {
  if (in.source == VelocitySource::kCompanion) {
    return "velocities from \"" + in.velocity_path +
           "\"; their stated variance is added to the deviations, stresses and k (the fitted "
           "path's velocities fluctuate less than the tracer's by it)";
  }
  std::string s =
      "velocities are full-rate central differences of the positions and carry the position "
      "noise";
  if (in.uncertainty_path.empty()) {
    return s +
           " (no \"_Uncertainty.txt\" beside the input to estimate it): deviations, stresses "
           "and k are overstated";
  }
  s += "; its estimate from \"" + in.uncertainty_path +
       "\" is subtracted from the deviations, stresses and k";
  static const char kAxis[3] = {'x', 'y', 'z'};
  for (int c = 0; c < 3; ++c) {
    if (in.noise_scale[c] < 0.95) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "; the %c positions scatter less than stated (noise taken as %.2f of it)",
                    kAxis[c], in.noise_scale[c]);
      s += text;
    }
  }
  return s;
}

}  // namespace rpt::flow
