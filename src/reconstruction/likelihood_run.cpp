/*
 * Turns a file of count records into a coordinate file of likelihood positions, and serves the
 * same estimate for live samples. A batch run gives each record a counting time, leaves out dead
 * detectors, fits the samples in parallel, optionally replaces those positions by a trajectory
 * fit, checks them against their counts and writes the rows in record order. The order matters:
 * the estimator takes its options at construction, so dead detectors must be found first, and the
 * checks need the final positions. Parallel stages share the estimator and write only to their own
 * index. The output is committed after the last cancel test.
 */
#include "reconstruction/likelihood_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "reconstruction/coordinate_file.h"
#include "reconstruction/method.h"
#include "reconstruction/relative_counts.h"
#include "reconstruction/trajectory_fit.h"
#include "reconstruction/velocity_file.h"
#include "util/c_locale.h"
#include "util/error.h"
#include "util/parallel_for.h"
#include "util/text_table.h"

namespace rpt::reconstruction {
namespace {

// Seconds since midnight. The date is left out, so a difference of two stamps turns negative when
// midnight lies between them, which RecordDurations corrects.
double StampSeconds(const CountRecord& r) {
  return r.hour * 3600.0 + r.minute * 60.0 + r.second + r.millisecond / 1000.0;
}

// Whole seconds and remaining milliseconds since the previous record, for the time columns of the
// output only; the fit takes its counting times from RecordDurations.
struct Interval {
  int s = 0, ms = 0;
};

// The relative-count file's interval: second and millisecond differences
// with borrows, seconds modulo one minute; 0 and 0 for the first record.
std::vector<Interval> Intervals(const std::vector<CountRecord>& records) {
  std::vector<Interval> out(records.size());
  for (size_t i = 1; i < records.size(); ++i) {
    // From 12:00:59.900 to 12:01:00.050 the differences are ms = -850 and s = -59; the borrow
    // makes them 150 and -60, and adding 60 gives 0 s 150 ms.
    int ms = records[i].millisecond - records[i - 1].millisecond;
    int s = records[i].second - records[i - 1].second;
    if (ms < 0) {
      ms += 1000;
      s -= 1;
    }
    if (s < 0) s += 60;
    out[i] = {s, ms};
  }
  return out;
}

}  // namespace

// A record's own interval within this fraction of the median takes the
// median: stamps jitter by milliseconds, which at 0.1 s would scale a
// sample's expected counts by a few per cent.
constexpr double kIntervalTolerance = 0.2;

// Counting time of each record in seconds. A positive sampling time applies to every record as it
// stands; otherwise the times come from the stamps, with gaps filled and jitter removed, and each
// result is above 0.
std::vector<double> RecordDurations(const std::vector<CountRecord>& records,
                                    double sampling_time_s) {
  std::vector<double> out(records.size(), sampling_time_s);
  if (sampling_time_s > 0) return out;
  for (size_t i = 1; i < records.size(); ++i) {
    double d = StampSeconds(records[i]) - StampSeconds(records[i - 1]);
    if (d < 0) d += 86400.0;  // past midnight
    out[i] = d;
  }
  // The first record has no predecessor to measure from, so it borrows the second's interval; a
  // lone record counts as 1 s.
  if (records.size() >= 2) out[0] = out[1];
  if (records.size() == 1) out[0] = 1.0;
  // A repeated stamp carries no time of its own: it takes its neighbour's.
  for (size_t i = 0; i < out.size(); ++i) {
    // Running forwards lets a row of repeated stamps inherit the last positive interval: 0.1, 0, 0
    // becomes 0.1, 0.1, 0.1. If the first two stamps are equal, both records get 1 s.
    if (!(out[i] > 0)) out[i] = i > 0 ? out[i - 1] : 1.0;
  }
  if (out.size() >= 3) {
    // Element 0 is skipped because it is a copy, not a measurement. For an even number of
    // intervals nth_element yields the upper of the two middle ones.
    std::vector<double> sorted(out.begin() + 1, out.end());
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (double& d : out) {
      // With a median of 0.1 s, intervals from 0.08 to 0.12 s become 0.1 s, while a real gap of
      // 0.5 s keeps its own length.
      if (std::abs(d - median) <= kIntervalTolerance * median) d = median;
    }
  }
  return out;
}

std::string UncertaintyFileName(const std::string& coordinate_path) {
  return CompanionFileName(coordinate_path, "_Uncertainty.txt");
}

// Per-sample estimates alone, without checks or trajectory. Each task writes only its own element,
// so the result keeps the order of the samples.
std::vector<PositionEstimate> EstimateAll(const LikelihoodEstimator& estimator,
                                          const std::vector<SampleCounts>& samples) {
  std::vector<PositionEstimate> out(samples.size());
  rpt::ParallelFor(static_cast<int>(samples.size()), {},
                   [&](int i) { out[i] = estimator.Estimate(samples[i]); });
  return out;
}

// Runs one whole file. Errors and cancellation leave by exception before Commit; a sample that
// cannot be fitted does not stop the run but is counted as failed.
LikelihoodRunResult ReconstructLikelihood(const ResponseModel& model, const LikelihoodJob& job) {
  const rpt::CLocaleScope c_locale;
  // The negated comparison also refuses a NaN activity.
  if (job.options.absolute && !(job.options.activity_bq > 0))
    throw Error("the likelihood with a known activity needs an activity above 0");
  const std::vector<CountRecord> records = ReadCountRecords(job.count_path);
  const std::vector<double> durations = RecordDurations(records, job.sampling_time_s);
  const std::vector<Interval> intervals = Intervals(records);
  std::vector<SampleCounts> samples(records.size());
  for (size_t i = 0; i < records.size(); ++i) samples[i] = {records[i].n, durations[i]};

  LikelihoodRunResult result;
  // A copy, so that dead detectors can be added for the estimator while result.excluded keeps only
  // the operator's own choice.
  LikelihoodOptions options = job.options;
  result.excluded = options.excluded;
  // A detector without a single count while the others count is dead (or
  // unplugged) for the run: its zeros would pull every position away from it.
  {
    std::array<double, 12> sum{};
    for (const CountRecord& r : records) {
      for (int d = 0; d < 12; ++d) sum[d] += r.n[d];
    }
    double others = 0;
    // Only detectors still in use count here. If all of them are silent, others stays 0, none is
    // called dead, and the samples fail one by one instead.
    for (int d = 0; d < 12; ++d) others += options.excluded[d] ? 0 : sum[d];
    for (int d = 0; d < 12; ++d) {
      if (!options.excluded[d] && sum[d] == 0 && others > 0) {
        result.dead[d] = true;
        options.excluded[d] = true;
      }
    }
  }
  int used = 0;
  for (bool x : options.excluded) used += x ? 0 : 1;
  // The deviance check has as many degrees of freedom as detectors less 3, or less 4 with the
  // activity free, so four detectors leave 1 or 0.
  if (used < 4)
    throw Error("the likelihood needs at least 4 detectors that count; " + std::to_string(used) +
                " are left");
  LikelihoodEstimator estimator(model, options);
  // Shares of the run: the per-sample estimates, then the trajectory fit
  // (which takes the longer), then the checks.
  const double estimates_end = job.trajectory ? 0.25 : 0.9, fit_end = 0.95;
  auto report = [&](double fraction) {
    if (job.progress) job.progress(fraction);
  };
  auto stop_if_cancelled = [&] {
    if (job.cancel && job.cancel->load()) throw rpt::Cancelled();
  };
  const int count = static_cast<int>(records.size());
  std::vector<PositionEstimate> est(samples.size());
  {
    rpt::ParallelOptions parallel;
    parallel.cancel = job.cancel;
    if (job.progress) {
      parallel.progress = [&](int finished) {
        report(estimates_end * finished / std::max(count, 1));
      };
    }
    const int finished =
        rpt::ParallelFor(count, parallel, [&](int i) { est[i] = estimator.Estimate(samples[i]); });
    // A short count means the loop was stopped early and some estimates were never made. The test
    // after it catches a cancel that came once the last sample was done.
    if (finished < count) throw rpt::Cancelled();
    stop_if_cancelled();
  }
  report(estimates_end);
  // Tallied before the trajectory fit replaces est, so per_sample describes the independent fits
  // in both variants.
  for (const PositionEstimate& e : est) result.per_sample.Add(e.fit);
  bool velocities = false;
  TrajectoryInfo info;
  if (job.trajectory) {
    TrajectoryControl control;
    control.cancel = job.cancel;
    if (job.progress) {
      // Maps the fit's own 0 to 1 onto its share of the run: halfway through, 0.25 + 0.7 x 0.5 =
      // 0.6.
      control.progress = [&](double f) { report(estimates_end + (fit_end - estimates_end) * f); };
    }
    est = FitTrajectory(estimator, samples, est, &info, 0, control);
    // A fit that fell back as a whole gives no velocities, and then no velocity file is written.
    velocities = info.status.termination != Termination::kFellBack;
    result.trajectory_q = info.q;
    result.trajectory_order = info.order;
    result.trajectory = info.status;
    result.trajectory_fell_back = info.fell_back_samples;
    result.trajectory_stretches = info.fell_back_stretches;
  }
  // Every position checked against its own counts (reasons, widened sigma).
  std::vector<int> reasons(records.size(), 0);
  {
    rpt::ParallelOptions parallel;
    parallel.cancel = job.cancel;
    // The trajectory fit widened the path's uncertainties by its residuals
    // against the per-sample positions, and judged the deviance of each
    // sample against the counts the moving tracer's path predicts, not those
    // of a tracer standing at its position: of the per-sample checks its
    // samples keep the other reasons, and no widening.
    const bool path_checked = job.trajectory && info.reasons.size() == records.size();
    if (rpt::ParallelFor(count, parallel, [&](int i) {
          // A stretch that kept its per-sample positions is checked (and
          // widened) as the per-sample likelihood is.
          if (!path_checked || info.fell_back[i]) {
            // Check works on est[i] itself, so a flagged sample's covariance is widened in place.
            reasons[i] = estimator.Check(samples[i], &est[i]).reasons;
            return;
          }
          // Check widens the covariance it is given; working on a copy keeps the path's own
          // uncertainty and takes only the reason bits.
          PositionEstimate copy = est[i];
          const int point = estimator.Check(samples[i], &copy).reasons;
          // Bits 2 and 4 come from the trajectory fit, the others from the point check: point = 18
          // (2 + 16) with info.reasons 4 gives 16 | 4 = 20.
          reasons[i] = (point & ~(kReasonDeviance | kReasonDetector)) | info.reasons[i];
        }) < count)
      throw rpt::Cancelled();
  }

  result.uncertainty_path = UncertaintyFileName(job.coordinate_path);
  CoordinateSet out(job.coordinate_path);
  out.AddCompanion(UncertaintyCompanion(job.coordinate_path));
  if (velocities) {
    result.velocity_path = VelocityFileName(job.coordinate_path);
    out.AddCompanion(VelocityCompanion(job.coordinate_path));
  }
  out.SetProvenance(job.provenance);
  // Declared outside the loop on purpose: a failed sample leaves position, covariance and velocity
  // untouched, so its row repeats those of the last fitted one, with fitted false and its own time
  // and reasons.
  CoordinateRow row;
  for (size_t i = 0; i < records.size(); ++i) {
    ++result.records;
    const PositionEstimate& e = est[i];
    const CountRecord& r = records[i];
    row.time = {r.hour, r.minute, r.second, r.millisecond, intervals[i].s, intervals[i].ms};
    row.fitted = e.ok;
    row.reasons = reasons[i];
    // Flagged and failed are kept apart: a sample without a position counts only as failed,
    // whatever its reason bits.
    if (e.ok && reasons[i] != 0) ++result.flagged;
    // Bit b of the reasons adds to by_reason[b], so 20 (4 + 16) adds one each to entries 2 and 4.
    for (int b = 0; b < 5; ++b) result.by_reason[b] += (reasons[i] >> b) & 1;
    if (e.ok) {
      row.x = e.x;
      row.y = e.y;
      row.z = e.z;
      row.covariance = e.covariance;
      row.has_velocity = e.has_velocity;
      row.velocity = e.velocity;
      row.velocity_sigma = e.velocity_sigma;
    } else {
      ++result.failed;  // the previous position (0, 0, 0 before the first)
    }
    if (job.on_position) job.on_position(row.x, row.y, row.z);
    out.Add(row);
  }
  // The last point at which a cancel still prevents the commit.
  stop_if_cancelled();
  out.Commit();
  report(1.0);
  return result;
}

// One line of text for the user, empty when no sample was flagged and no detector left out. The
// counts per reason can add up to more than the flagged samples, since one sample may carry
// several.
std::string DescribeChecks(const LikelihoodRunResult& r) {
  static const char* const kNames[5] = {"no position", "deviance", "a detector far off",
                                        "activity scale", "on the boundary"};
  std::string out;
  if (r.flagged > 0) {
    out = std::to_string(r.flagged) + " of " + std::to_string(r.records) +
          " samples flagged by their counts (";
    bool first = true;
    // Starts at 1 because bit 0, no position, belongs to failed samples, which are not among the
    // flagged.
    for (int b = 1; b < 5; ++b) {
      if (r.by_reason[b] == 0) continue;
      out += (first ? "" : ", ") + std::to_string(r.by_reason[b]) + " " + kNames[b];
      first = false;
    }
    out += ")";
  }
  std::string left;
  for (int d = 0; d < 12; ++d) {
    if (!r.excluded[d] && !r.dead[d]) continue;
    // Detectors are numbered from 0 in the code and from 1 in the text.
    left += (left.empty() ? "" : ", ") + std::to_string(d + 1) +
            (r.excluded[d] ? " (excluded)" : " (dead: no counts)");
  }
  if (!left.empty()) out += (out.empty() ? "" : "; ") + std::string("detectors left out: ") + left;
  return out;
}

}  // namespace rpt::reconstruction

namespace rpt::reconstruction {
namespace {

// Shared by both batch methods; they differ only in the trajectory flag. Translates the request
// into a job and the result into the outcome's counts and texts.
ReconstructionOutcome RunLikelihoodMethod(const ReconstructionRequest& request, bool trajectory) {
  if (!request.model) throw Error("the likelihood reconstruction needs the calibration's model");
  LikelihoodJob job;
  job.count_path = request.input_path;
  job.coordinate_path = request.coordinate_path;
  job.sampling_time_s = request.sampling_time_s;
  job.options = request.likelihood;
  job.trajectory = trajectory;
  job.on_position = request.on_position;
  job.provenance = request.provenance;
  job.progress = request.progress;
  job.cancel = request.cancel;
  const LikelihoodRunResult r = ReconstructLikelihood(*request.model, job);
  ReconstructionOutcome outcome;
  outcome.records = r.records;
  outcome.kept_previous = r.failed;
  outcome.flagged = r.flagged;
  outcome.companions = {r.uncertainty_path};
  outcome.fits = "per-sample fits: " + Describe(r.per_sample);
  const std::string checks = DescribeChecks(r);
  if (trajectory) {
    outcome.fits += "; trajectory fit: " + Describe(r.trajectory);
    // Reports stretches only when the fit as a whole stood; if it fell back, every sample kept its
    // own position and Describe already gives that ending.
    if (r.trajectory.termination != Termination::kFellBack && r.trajectory_fell_back > 0) {
      outcome.fits += ", " + std::to_string(r.trajectory_fell_back) + " samples in " +
                      std::to_string(r.trajectory_stretches) +
                      (r.trajectory_stretches == 1 ? " stretch" : " stretches") +
                      " kept their per-sample positions (the tracer moved too far within a "
                      "sample for the path's smoothness prior)";
    }
    if (r.trajectory.termination != Termination::kFellBack) {
      char text[96];
      // The unit follows the order: q is a squared jerk times seconds, (m/s^3)^2 s = m^2/s^5, or a
      // squared acceleration times seconds, (m/s^2)^2 s = m^2/s^3.
      std::snprintf(text, sizeof text, "trajectory smoothness chosen from the data: %s q = %g %s",
                    r.trajectory_order == 3 ? "jerk" : "acceleration", r.trajectory_q,
                    r.trajectory_order == 3 ? "m^2/s^5" : "m^2/s^3");
      outcome.details = text;
    }
  }
  if (!checks.empty()) outcome.fits += "; " + checks;
  return outcome;
}

// An estimator for the station's model and options of the moment, made anew
// only when either changes.
class LikelihoodTracker : public OnlineTracker {
 public:
  explicit LikelihoodTracker(const OnlineContext& c) : context_(c) {}
  // Asks the context for model and options at every sample, so a change takes effect with the next
  // one, while an unchanged setup reuses the estimator and its grid tables.
  OnlineFix Track(const OnlineSample& s) override {
    try {
      const std::shared_ptr<const ResponseModel> model = context_.model();
      const LikelihoodOptions options = context_.likelihood();
      if (!estimator_ || model != model_ || options.absolute != options_.absolute ||
          options.activity_bq != options_.activity_bq) {
        estimator_.reset();  // it refers to the model it was made for
        model_ = model;
        options_ = options;
        estimator_ = std::make_unique<LikelihoodEstimator>(*model_, options_);
      }
    } catch (...) {
      // Dropping both after a failure makes the next sample build from scratch instead of using an
      // estimator that no longer matches the stored model and options.
      estimator_.reset();
      model_.reset();
      throw;
    }
    const PositionEstimate e = estimator_->Estimate(s.counts);
    OnlineFix fix;
    fix.show = fix.fitted = e.ok;
    fix.x = e.x;
    fix.y = e.y;
    fix.z = e.z;
    fix.covariance = e.covariance;
    return fix;
  }

 private:
  OnlineContext context_;
  // Shared ownership keeps the model alive while the estimator refers to it. It is declared before
  // estimator_, so it is destroyed after it.
  std::shared_ptr<const ResponseModel> model_;
  LikelihoodOptions options_;
  std::unique_ptr<LikelihoodEstimator> estimator_;
};

}  // namespace

// Pairs the file run without the trajectory fit with a tracker for live samples, possible because
// each sample is fitted on its own.
const MethodEntry kLikelihoodMethod = {
    "likelihood",
    "Likelihood",
    MethodInput::kCounts,
    [](const ReconstructionRequest& r) { return RunLikelihoodMethod(r, false); },
    [](const OnlineContext& c) -> std::unique_ptr<OnlineTracker> {
      return std::make_unique<LikelihoodTracker>(c);
    },
    true,
};

// The whole run at once: no online form.
const MethodEntry kTrajectoryMethod = {
    "trajectory",
    "Trajectory fit",
    MethodInput::kCounts,
    [](const ReconstructionRequest& r) { return RunLikelihoodMethod(r, true); },
    nullptr,
    false,
};

}  // namespace rpt::reconstruction
