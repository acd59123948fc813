// `rpt compare`: a reconstructed trajectory against the simulated tracer's
// true positions (`rpt acquire --truth`).

#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "platform/paths.h"
#include "reconstruction/accuracy.h"
#include "util/provenance.h"

namespace rpt::cli {

// Registers the subcommand; its callback reads the truth, the coordinates and, if given, the
// uncertainties, then compares them and prints the report.
void AddCompareCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "compare",
      "Accuracy of a coordinate file against the true positions written by `rpt acquire "
      "--truth`: 3-D error (mean, median, p90, max), per-axis bias and rms in mm, and the "
      "coverage of the uncertainties");
  struct Options {
    std::string truth, input, uncertainty;
    bool average = false;
  };
  // Shared with the callback, which runs after this function has returned and still needs the
  // parsed values.
  auto o = std::make_shared<Options>();
  cmd->add_option("--truth", o->truth, "truth file")->required();
  cmd->add_option("--input", o->input, "coordinate file")->required();
  cmd->add_option("--uncertainty", o->uncertainty,
                  "companion uncertainty file of a likelihood reconstruction");
  // The two references differ when the tracer's speed or direction changes within a sample: for x
  // = t * t from 0 to 1 the middle gives 0.25, the average 0.333. In steady straight motion they
  // agree.
  cmd->add_flag("--average", o->average,
                "compare with the interval-average position (default: the middle of the "
                "sample)");
  cmd->callback([o] {
    namespace rc = rpt::reconstruction;
    // Has to stay ahead of the reading of the coordinate file below.
    SettleBeforeReading(platform::MapPath(o->input));
    const auto truth = rc::ReadTruthFile(platform::MapPath(o->truth));
    const auto coords = rc::ReadCoordinatePoints(platform::MapPath(o->input));
    std::vector<rc::SigmaPoint> sigma;
    if (!o->uncertainty.empty()) sigma = rc::ReadUncertaintyFile(platform::MapPath(o->uncertainty));
    // Which run made the file, on stderr: the report on stdout is unchanged.
    const std::string made_by = rpt::DescribeProvenance(platform::MapPath(o->input));
    std::fprintf(stderr, "rpt compare: %s: %s\n", o->input.c_str(),
                 made_by.empty() ? "no provenance file beside it" : made_by.c_str());
    // Without the option a null pointer is passed rather than the empty vector, so a file that was
    // not given differs from one without rows.
    const rc::AccuracyReport r =
        rc::CompareTrajectory(truth, coords, o->uncertainty.empty() ? nullptr : &sigma, o->average);
    std::printf("records %ld (reference: %s)\n", r.records,
                o->average ? "interval average" : "mid-interval");
    std::printf("3-D error mm: mean %.2f median %.2f p90 %.2f max %.2f\n", r.mean_mm, r.median_mm,
                r.p90_mm, r.max_mm);
    // The bias is printed with its sign because it shows the direction of the offset: 1.5 appears
    // as +1.50. The rms below has no direction.
    std::printf("bias mm: x %+.2f y %+.2f z %+.2f\n", r.bias_mm[0], r.bias_mm[1], r.bias_mm[2]);
    std::printf("rms mm:  x %.2f y %.2f z %.2f\n", r.rms_mm[0], r.rms_mm[1], r.rms_mm[2]);
    // The coverage figures are printed only when an uncertainty file was given to compute them
    // from. As a yardstick, normally distributed errors lie within 1 sigma about 68.3 % of the
    // time and within 2 sigma about 95.4 %, on each axis.
    if (!o->uncertainty.empty()) {
      std::printf(
          "coverage (%ld records, %ld flagged): 1 sigma x %.3f y %.3f z %.3f; "
          "2 sigma x %.3f y %.3f z %.3f\n",
          r.covered_records, r.flagged, r.within1[0], r.within1[1], r.within1[2], r.within2[0],
          r.within2[1], r.within2[2]);
    }
  });
}

}  // namespace rpt::cli
