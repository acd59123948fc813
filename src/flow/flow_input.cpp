/*
 * Loads a trajectory and gives each record a velocity and a noise variance where it can.
 * LoadFlowInput reads the coordinates and their companions in parallel, checks that they belong
 * together, then either copies the companion's velocities or hands over to DifferencePositions.
 * That function differences the positions and, given stated position deviations, estimates the
 * noise twice: as stated (noise_*) and as seen in the path's own scatter (observed_*). All results
 * sit in FlowInput as arrays with one entry per record, NaN marking a missing velocity.
 * DescribeVelocitySource reads the scales and flags left there, so it must run after loading.
 */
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

// The share of the second differences' scatter the fourth differences must
// confirm for the second differences to count as noise alone (white noise:
// 1, within a few hundredths on a path of thousands of records).
constexpr double kWhiteShare = 0.8;

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::string CountMismatch(std::size_t n, std::size_t m) {
  return "holds " + std::to_string(n) + " records and its coordinate file " + std::to_string(m) +
         "; it belongs to another run";
}

// The list must have an entry for each record; LoadFlowInput compares the counts before it gets
// here.
void SetPositionDeviations(FlowInput* in, const std::vector<reconstruction::SigmaPoint>& sigma) {
  const std::size_t n = in->size();
  in->sigma_x.resize(n);
  in->sigma_y.resize(n);
  in->sigma_z.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    in->sigma_x[i] = sigma[i].sigma[0];
    in->sigma_y[i] = sigma[i].sigma[1];
    in->sigma_z[i] = sigma[i].sigma[2];
  }
}

}  // namespace

// Expects t, x, y, z and has_position to be filled and sigma, if given, to match them in length.
// Velocity and noise fields are reset first, so nothing remains of an earlier call, but
// has_position is only ever cleared here, not restored.
void DifferencePositions(FlowInput* in, const std::vector<reconstruction::SigmaPoint>* sigma) {
  const std::size_t n = in->size();
  in->source = VelocitySource::kCentralDifferences;
  in->vx.assign(n, kNaN);
  in->vy.assign(n, kNaN);
  in->vz.assign(n, kNaN);
  in->noise_x.assign(n, 0.0);
  in->noise_y.assign(n, 0.0);
  in->noise_z.assign(n, 0.0);
  in->observed_x.clear();
  in->observed_y.clear();
  in->observed_z.clear();
  in->sigma_x.clear();
  in->sigma_y.clear();
  in->sigma_z.clear();
  in->noise_known = sigma != nullptr;
  in->noise_scale = {1, 1, 1};
  in->motion_scale = {1, 1, 1};
  in->noise_observed = {false, false, false};
  in->noise_is_posterior = false;
  if (sigma) {
    for (std::size_t i = 0; i < n; ++i) {
      // Done before the differences are formed, so that a failed position takes no part in its
      // neighbours' velocities either.
      if ((*sigma)[i].failed) in->has_position[i] = 0;
    }
    SetPositionDeviations(in, *sigma);
  }
  const std::vector<double>* p[3] = {&in->x, &in->y, &in->z};
  std::vector<double>* v[3] = {&in->vx, &in->vy, &in->vz};
  std::vector<double>* noise[3] = {&in->noise_x, &in->noise_y, &in->noise_z};
  // The position variance each record's second difference observes (NaN
  // where it has none), per axis.
  std::vector<double> seen[3];
  if (sigma) {
    for (auto& s : seen) s.assign(n, kNaN);
  }
  double scatter[3] = {0, 0, 0}, stated[3] = {0, 0, 0};
  // The first and last record have a neighbour on one side only and keep NaN as velocity.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (!in->has_position[i - 1] || !in->has_position[i] || !in->has_position[i + 1]) continue;
    const double h1 = in->t[i] - in->t[i - 1], h2 = in->t[i + 1] - in->t[i];
    // Equal or decreasing times would make the weights below divide by zero or change sign.
    // Written with a negation, the test also drops NaN steps.
    if (!(h1 > 0) || !(h2 > 0)) continue;
    const double H = h1 + h2;
    // Weights of the derivative at the middle of a parabola through three points, exact for
    // constant acceleration on unequal steps. With h1 = h2 = 0.1 they are 5, 5 and 0, the plain
    // central difference; with h1 = 0.1 and h2 = 0.3 they are about 0.83, 7.5 and 6.67, and 0.83 +
    // 6.67 - 7.5 = 0, so a point at rest gets no velocity.
    const double a_next = h1 / (h2 * H), a_prev = h2 / (h1 * H), a_here = (h2 - h1) / (h1 * h2);
    for (int c = 0; c < 3; ++c) {
      const std::vector<double>& q = *p[c];
      (*v[c])[i] = a_next * q[i + 1] + a_here * q[i] - a_prev * q[i - 1];
      if (!sigma) continue;
      // Position errors are taken as independent, so the velocity variance is the sum of squared
      // weights times variances. Deviations of 3 mm on steps of 0.1 s give 2 * 25 * 9e-6 = 4.5e-4,
      // or about 21 mm/s.
      const double sn = (*sigma)[i + 1].sigma[c], sh = (*sigma)[i].sigma[c],
                   sp = (*sigma)[i - 1].sigma[c];
      (*noise[c])[i] =
          a_next * a_next * sn * sn + a_here * a_here * sh * sh + a_prev * a_prev * sp * sp;
      // The two one-sided rates differ by their noise (and by the path's
      // acceleration, which only adds).
      const double d = (q[i + 1] - q[i]) / h2 - (q[i] - q[i - 1]) / h1;
      const double g = 1 / h1 + 1 / h2;
      // The middle position enters d through both one-sided rates, with the weight -(1/h1 + 1/h2).
      // The same weights give the variance expected from the stated deviations and, divided out of
      // d * d, the position variance this record shows; on equal steps that is the squared second
      // difference over 6.
      scatter[c] += d * d;
      stated[c] += sn * sn / (h2 * h2) + sh * sh * g * g + sp * sp / (h1 * h1);
      seen[c][i] = d * d / (1 / (h1 * h1) + g * g + 1 / (h2 * h2));
    }
  }
  // Without stated deviations the noise stays 0 and the observed arrays stay empty, which readers
  // of FlowInput must allow for.
  if (!sigma) return;
  for (int c = 0; c < 3; ++c) {
    // An axis with no stated noise has nothing to scale and keeps the factor 1.
    if (!(stated[c] > 0)) continue;
    // Capped at 1 because acceleration also widens the scatter, so a large scatter is no proof of
    // more noise, while a small one shows that the stated noise is too high. Scatter 0.6 against
    // stated 2.4 gives 0.25: variances are quartered, deviations halved.
    const double f = std::min(1.0, scatter[c] / stated[c]);
    in->noise_scale[c] = f;
    if (f < 1) {
      for (double& value : *noise[c]) value *= f;
    }
  }
  // The guard against the path's own motion: over the stretches of five
  // records on equal steps, the position variance seen by the second
  // differences (q[i+1] - 2 q[i] + q[i-1], noise 6 s^2) against that seen by
  // the fourth (q[i+2] - 4 q[i+1] + 6 q[i] - 4 q[i-1] + q[i-2], noise 70 s^2),
  // which smooth motion hardly reaches.
  double second[3] = {0, 0, 0}, fourth[3] = {0, 0, 0};
  // Both differences are summed over the same stretches, so that their ratio compares like with
  // like.
  for (std::size_t i = 2; i + 2 < n; ++i) {
    bool usable = true;
    for (std::size_t j = i - 2; j <= i + 2; ++j) usable = usable && in->has_position[j];
    const double h = in->t[i + 1] - in->t[i];
    // The whole-number coefficients of the second and fourth differences hold for equal steps
    // only; each of the four steps may differ from h by one part in a million at most.
    for (std::size_t j = i - 2; j < i + 2 && usable; ++j)
      usable = std::abs(in->t[j + 1] - in->t[j] - h) <= 1e-6 * h && h > 0;
    if (!usable) continue;
    for (int c = 0; c < 3; ++c) {
      const std::vector<double>& q = *p[c];
      const double d2 = q[i + 1] - 2 * q[i] + q[i - 1];
      const double d4 = q[i + 2] - 4 * q[i + 1] + 6 * q[i] - 4 * q[i - 1] + q[i - 2];
      // The divisors are the sums of squared coefficients, 1 + 4 + 1 = 6 and 1 + 16 + 36 + 16 + 1
      // = 70, so for white noise both sums estimate the same variance. A path q = i * i adds 4 / 6
      // to the first and nothing to the second.
      second[c] += d2 * d2 / 6;
      fourth[c] += d4 * d4 / 70;
    }
  }
  std::vector<double>* observed[3] = {&in->observed_x, &in->observed_y, &in->observed_z};
  for (int c = 0; c < 3; ++c) {
    // The part of the second differences' variance that counts as noise. Without a usable stretch
    // of five records there is no evidence of motion and it stays 1.
    in->motion_scale[c] = second[c] > 0 ? std::min(1.0, fourth[c] / second[c]) : 1.0;
    in->noise_observed[c] = true;
    std::vector<double>& out = *observed[c];
    // Starts from the stated estimate, already scaled by noise_scale, so a record without an
    // observed variance falls back to it.
    out = *noise[c];
    const std::vector<double>& s = seen[c];
    for (std::size_t i = 1; i + 1 < n; ++i) {
      if (!in->HasVelocity(i)) continue;
      // A NaN differs from itself, which is how the comparisons below tell a missing value. The
      // two neighbours' variances are averaged; if one is missing the other serves alone, and if
      // both are, the record's own is used.
      const double before = i >= 2 ? s[i - 1] : kNaN, after = s[i + 1];
      double s2 = before == before && after == after ? 0.5 * (before + after)
                  : before == before                 ? before
                  : after == after                   ? after
                                                     : s[i];
      if (!(s2 == s2)) continue;  // keeps the stated estimate
      const double h1 = in->t[i] - in->t[i - 1], h2 = in->t[i + 1] - in->t[i], H = h1 + h2;
      const double a_next = h1 / (h2 * H), a_prev = h2 / (h1 * H), a_here = (h2 - h1) / (h1 * h2);
      // Carries the position variance over to the velocity with the weights that formed it. On
      // steps of 0.1 s, s2 = 4e-6 and a scale of 1 give 50 * 4e-6 = 2e-4, about 14 mm/s.
      out[i] = (a_next * a_next + a_here * a_here + a_prev * a_prev) * s2 * in->motion_scale[c];
    }
    // Second differences the fourth do not confirm hold the path's motion,
    // not only noise: then they bound the noise from above, and the stated
    // estimate stands where it is the smaller.
    if (in->motion_scale[c] < kWhiteShare) {
      // The choice is made for the axis as a whole, from sums over the path, not record by record.
      // With a scale of 0.5, sums of 3 observed and 2 stated switch the axis to the stated
      // estimate; 1 observed against 2 stated keeps the observed one.
      double sum_observed = 0, sum_stated = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (!in->HasVelocity(i)) continue;
        sum_observed += out[i];
        sum_stated += (*noise[c])[i];
      }
      if (sum_observed > sum_stated) {
        out = *noise[c];
        in->noise_observed[c] = false;
      }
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

// Appends to in and stamps in step, so that index i means the same record in both.
void ReadCoordinates(const std::string& path, FlowInput* in, std::vector<Stamp>* stamps) {
  analysis::CoordinateReader reader(path);
  reader.SkipHeader();
  analysis::CoordinateRecord r;
  double time = 0;
  while (reader.Next(&r)) {
    // An interval counts from the record before, so the first one is left out and the time starts
    // at 0. Intervals of 0 s and 50 ms then give 0, 0.05, 0.1 and so on.
    if (!in->t.empty()) time += r.interval_s + r.interval_ms / 1000.0;
    in->t.push_back(time);
    in->x.push_back(r.x);
    in->y.push_back(r.y);
    in->z.push_back(r.z);
    // Rounded to whole numbers so that the stamps can be compared exactly with the companion's.
    stamps->push_back({static_cast<int>(std::lround(r.hour)),
                       static_cast<int>(std::lround(r.minute)),
                       static_cast<int>(std::lround(r.second)),
                       static_cast<int>(std::lround(r.millisecond)), r.line});
  }
}

}  // namespace

// A companion that does not exist leaves its path empty, and the functions that take a FlowFiles
// read an empty path as absent.
FlowFiles FindFlowFiles(const std::string& coordinate_path) {
  FlowFiles files;
  files.coordinate = coordinate_path;
  const std::string velocity = reconstruction::VelocityFileName(coordinate_path);
  const std::string uncertainty = reconstruction::UncertaintyFileName(coordinate_path);
  if (Exists(velocity)) files.velocity = velocity;
  if (Exists(uncertainty)) files.uncertainty = uncertainty;
  return files;
}

FlowInput LoadFlowInput(const std::string& coordinate_path) {
  return LoadFlowInput(FindFlowFiles(coordinate_path));
}

// A velocity companion takes precedence over differencing; the uncertainty file then serves for
// the position deviations alone.
FlowInput LoadFlowInput(const FlowFiles& files) {
  FlowInput in;
  const std::string& coordinate_path = files.coordinate;
  in.path = coordinate_path;
  const std::string& velocity = files.velocity;
  const std::string& uncertainty = files.uncertainty;
  const bool has_velocity = !velocity.empty();
  const bool has_uncertainty = !uncertainty.empty();

  // The coordinate file and the one companion used are read at the same
  // time, each on a thread of its own; the errors are reported in a fixed
  // order (the coordinate file's first), whichever thread failed first.
  std::vector<Stamp> stamps;
  std::vector<reconstruction::VelocityPoint> vp;
  std::vector<reconstruction::SigmaPoint> sigma;
  std::exception_ptr failed[3];
  // Item 0 is the coordinate file. With one companion, item 1 is that companion, whichever it is;
  // with both, item 1 is the velocity file and item 2 the uncertainty file.
  const int items = 1 + (has_velocity ? 1 : 0) + (has_uncertainty ? 1 : 0);
  ParallelOptions parallel;
  parallel.threads = items;
  // Each item writes to objects no other item touches, including its own slot in failed, so no
  // lock is needed. The results are read after the loop has ended.
  ParallelFor(items, parallel, [&](int item) {
    try {
      if (item == 0) {
        ReadCoordinates(coordinate_path, &in, &stamps);
      } else if (item == 1 && has_velocity) {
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
  // Checked before the companions' counts, so an empty coordinate file is reported as such and not
  // as a mismatch.
  if (n == 0) ThrowFileError(coordinate_path, "holds no record; there is no flow to describe");
  in.has_position.assign(n, 1);

  if (has_uncertainty) {
    // The arrays are indexed together from here on, so unequal lengths must stop the run first.
    if (sigma.size() != n) ThrowFileError(uncertainty, CountMismatch(sigma.size(), n));
    in.uncertainty_path = uncertainty;
  }
  if (!has_velocity) {
    DifferencePositions(&in, in.uncertainty_path.empty() ? nullptr : &sigma);
    return in;
  }
  if (vp.size() != n) ThrowFileError(velocity, CountMismatch(vp.size(), n));
  in.velocity_path = velocity;
  if (has_uncertainty) SetPositionDeviations(&in, sigma);
  in.source = VelocitySource::kCompanion;
  in.noise_known = true;
  // Makes the later statistics add this noise variance rather than subtract it.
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
    // Equal counts do not prove that two files belong together, so the clock stamp is compared for
    // each record, failed ones included.
    if (p.hour != s.hour || p.minute != s.minute || p.second != s.second ||
        p.millisecond != s.millisecond) {
      ThrowLineError(velocity, p.line,
                     "the time stamp differs from the coordinate file's (line " +
                         std::to_string(s.line) + "); it belongs to another run");
    }
    // A failed record keeps its NaN velocity and zero noise, and its position is no longer counted
    // as known.
    if (p.failed) {
      in.has_position[i] = 0;
      continue;
    }
    in.vx[i] = p.v[0];
    in.vy[i] = p.v[1];
    in.vz[i] = p.v[2];
    // The companion states deviations, while the noise arrays hold variances.
    in.noise_x[i] = p.sigma[0] * p.sigma[0];
    in.noise_y[i] = p.sigma[1] * p.sigma[1];
    in.noise_z[i] = p.sigma[2] * p.sigma[2];
  }
  return in;
}

// Composes one sentence from clauses joined by semicolons. It reads the flags as loading left them
// and computes nothing that goes back into the input.
std::string DescribeVelocitySource(const FlowInput& in) {
  const std::string spread =
      in.sigma_x.empty()
          ? ""
          : "; each sample is spread over the cells by its position deviation from \"" +
                in.uncertainty_path + "\"";
  if (in.source == VelocitySource::kCompanion) {
    return "velocities from \"" + in.velocity_path +
           "\"; their stated variance is added to the deviations, stresses and k (the fitted "
           "path's velocities fluctuate less than the tracer's by it)" +
           spread;
  }
  std::string s =
      "velocities are full-rate central differences of the positions and carry the position "
      "noise";
  // Has to return here: without an uncertainty file the observed arrays are empty, and the sums
  // below index them for each record with a velocity.
  if (in.uncertainty_path.empty()) {
    return s +
           " (no \"_Uncertainty.txt\" beside the input to estimate it): deviations, stresses "
           "and k are overstated";
  }
  static const char kAxis[3] = {'x', 'y', 'z'};
  std::string from_path, stated_axes;
  // Sorts the axis letters by the estimate in use. If z alone fell back to the stated noise,
  // from_path is "xy" and stated_axes is "z", and both clauses appear.
  for (int c = 0; c < 3; ++c) (in.noise_observed[c] ? from_path : stated_axes) += kAxis[c];
  s += "; its estimate is subtracted from the deviations, stresses and k";
  if (!from_path.empty()) s += ", measured in the path's second differences along " + from_path;
  if (!stated_axes.empty()) {
    s += std::string(from_path.empty() ? "," : "; ") + " as stated in \"" + in.uncertainty_path +
         "\" along " + stated_axes + " (the path's own motion shows in its second differences)";
  }
  // The two estimates over the whole path, as rms velocity noise per axis.
  const std::vector<double>* stated[3] = {&in.noise_x, &in.noise_y, &in.noise_z};
  const std::vector<double>* observed[3] = {&in.observed_x, &in.observed_y, &in.observed_z};
  double sum_stated[3] = {0, 0, 0}, sum_observed[3] = {0, 0, 0};
  long count = 0;
  // Dividing by noise_scale undoes the scaling: a stored variance of 1e-4 with a scale of 0.25 was
  // stated as 4e-4. A scale of 0 has wiped the stated value, so 0 is summed instead of dividing by
  // zero.
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (!in.HasVelocity(i)) continue;
    ++count;
    for (int c = 0; c < 3; ++c) {
      // As the companion states it, before the guard's scaling.
      sum_stated[c] += in.noise_scale[c] > 0 ? (*stated[c])[i] / in.noise_scale[c] : 0.0;
      sum_observed[c] += (*observed[c])[i];
    }
  }
  // A path without any velocity has no mean to report, and the division by count would fail.
  if (count > 0) {
    char text[200];
    std::snprintf(
        text, sizeof text,
        " (rms noise x, y, z: stated %.1f, %.1f, %.1f mm/s; observed %.1f, %.1f, %.1f "
        "mm/s)",
        1000 * std::sqrt(sum_stated[0] / count), 1000 * std::sqrt(sum_stated[1] / count),
        1000 * std::sqrt(sum_stated[2] / count), 1000 * std::sqrt(sum_observed[0] / count),
        1000 * std::sqrt(sum_observed[1] / count), 1000 * std::sqrt(sum_observed[2] / count));
    s += text;
  }
  // The two remarks exclude each other on an axis, since one needs noise_observed and the other
  // its absence. The margins of 0.9 and 0.95 keep small departures from 1 out of the text.
  for (int c = 0; c < 3; ++c) {
    if (in.motion_scale[c] < 0.9 && in.noise_observed[c]) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "; the %c second differences hold the path's own motion (taken as %.2f of "
                    "them)",
                    kAxis[c], in.motion_scale[c]);
      s += text;
    }
    if (in.noise_scale[c] < 0.95 && !in.noise_observed[c]) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "; the %c positions scatter less than stated (noise taken as %.2f of it)",
                    kAxis[c], in.noise_scale[c]);
      s += text;
    }
  }
  return s + spread;
}

}  // namespace rpt::flow
