// `rpt fit-carpt`: CARPT's distance curves fitted to the calibration in the
// working directory ("GCoordinate.txt", "MCSimSen01.txt".."MCSimSen12.txt");
// the setup is copied with Ea0, Ea1, Ea2 replaced.

#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/interrupt_scope.h"
#include "cli/run_summary.h"
#include "reconstruction/carpt.h"
#include "reconstruction/carpt_fit.h"
#include "util/setup_file.h"

namespace rpt::cli {

// The callback reads the setup, fits all curves against the response model, puts the coefficients
// into the setup held in memory and writes that to the output path as its last file step.
void AddFitCarptCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "fit-carpt",
      "Fit each detector's CARPT curve (Ea0, Ea1, Ea2) to the calibration in the working "
      "directory so that CARPT's positions on the grid nodes are closest to the nodes; writes the "
      "setup with the fitted coefficients and prints the fit's residual");
  struct Options {
    std::string setup, output;
    double weight_exponent = 1.0;
  };
  auto o = std::make_shared<Options>();
  cmd->add_option("--setup", o->setup, "detector setup CSV of the calibration")->required();
  cmd->add_option("--output", o->output, "setup CSV to write")->required();
  cmd->add_option("--weight-exponent", o->weight_exponent,
                  "CARPT error-model exponent n the curves are fitted for")
      ->capture_default_str();
  cmd->callback([o] {
    namespace rc = rpt::reconstruction;
    // The exponent is checked before the long work starts. The factor is no option of this
    // command, so a constant 1.0 fills its place.
    rc::ValidateCarptWeights(o->weight_exponent, 1.0);
    const RunSummary summary("fit-carpt");
    // Kept modifiable: the loop after the fit overwrites three coefficients per detector, and the
    // other values reach the output as they were read.
    rpt::CalibrationSetup setup = rpt::ReadSetupFile(o->setup);
    const auto det = rc::DetectorPositions(setup);
    const auto model = rc::ResponseModel::Cached(rc::DefaultResponseInputs(setup));
    summary.Progress("fitting twelve detectors' curves to the calibration (takes a while)...");
    rc::CarptFitQuality quality;
    // Percent on stderr every 5 %; Ctrl-C stops the fit before the output
    // is written.
    const InterruptScope interrupt;
    rc::CarptFitControl control;
    control.cancel = &InterruptScope::Flag();
    // The lambda keeps the last printed percentage between calls, hence mutable. Starting from -1,
    // the first line appears at 4 % or more; after 4 the next needs at least 9. The second
    // condition lets 100 through once even if 97 was just shown. The summary is captured by
    // reference and is declared earlier, so it outlives the control.
    control.progress = [&summary, shown = -1](double fraction) mutable {
      const int percent = static_cast<int>(fraction * 100);
      if (percent < shown + 5 && !(percent == 100 && shown < 100)) return;
      shown = percent;
      summary.Progress("fitting, " + std::to_string(percent) + "%");
    };
    const auto curves = rc::FitCarptCurves(*model, det, o->weight_exponent, &quality, control);
    // Curves and setup rows share the index, 0 to 11; the printed detector number is one higher.
    for (int d = 0; d < 12; ++d) {
      setup[d].ea0 = curves[d].ea0;
      setup[d].ea1 = curves[d].ea1;
      setup[d].ea2 = curves[d].ea2;
      std::printf("detector %2d: Ea0 %.5g Ea1 %.5g Ea2 %.5g, residual %.2f cm rms\n", d + 1,
                  curves[d].ea0, curves[d].ea1, curves[d].ea2, curves[d].rms_cm);
    }
    std::printf("CARPT error over the grid nodes (n = %g): %.1f mm mean, %.1f mm rms",
                o->weight_exponent, quality.mean_error_mm, quality.rms_error_mm);
    if (quality.failed > 0) std::printf(", %d nodes without a position", quality.failed);
    std::printf("\n");
    // The status is reported, not tested: once the fit returns, the setup is written whatever the
    // status says. A fit that throws never gets as far as the write.
    std::fprintf(stderr, "rpt: curve fit %s\n", rc::Describe(quality.status).c_str());
    rpt::WriteSetupFile(o->output, setup);
    summary.Print("12 detectors' curves written to " + o->output, quality.failed);
  });
}

}  // namespace rpt::cli
