// `rpt realrc`, `rpt simrc`, `rpt reconstruct`: the calibration panel's
// relative-count and reconstruction commands in batch. The working files
// ("RealRelativeCounts.txt", "SimRelativeCounts.txt") are in the working
// directory, the coordinate files in "RPT2 Coordinates" under it.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/reconstruction_run.h"
#include "cli/commands.h"
#include "cli/likelihood_options.h"
#include "cli/run_summary.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "reconstruction/carpt.h"
#include "reconstruction/carpt_setup_file.h"
#include "reconstruction/method.h"
#include "reconstruction/relative_counts.h"
#include "util/error.h"
#include "util/workspace.h"

namespace rpt::cli {
namespace {

namespace rc = rpt::reconstruction;

// Turns measured counts into the relative counts that the map and carpt methods of `reconstruct`
// take as input. The output name is fixed and relative, so both commands must run in the same
// working directory.
void AddRealRc(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "realrc", "Measured relative counts: a count file into \"RealRelativeCounts.txt\"");
  struct Options {
    std::string input;
    double threshold = 0.0;
  };
  auto o = std::make_shared<Options>();
  cmd->add_option("--input", o->input, "count file written by `rpt acquire`")->required();
  cmd->add_option("--threshold", o->threshold,
                  "a sample is kept when the sum of its twelve counts is greater than this")
      ->required();
  cmd->callback([o] {
    // Refuses an unusable threshold before the count file is opened. The comparison is strict:
    // with a threshold of 100, a sample whose counts sum to exactly 100 is dropped.
    rc::ValidateThreshold(o->threshold);
    const auto r = rc::WriteRealRelativeCounts(platform::MapPath(o->input), o->threshold,
                                               rc::kRealRelativeCountsFile);
    std::printf("%s: %ld samples written, %ld at or below the threshold dropped\n",
                rc::kRealRelativeCountsFile, r.accepted, r.dropped);
  });
}

// Produces the map that `reconstruct` names as its map file, again under a fixed name in the
// working directory.
void AddSimRc(CLI::App& app) {
  auto* cmd =
      app.add_subcommand("simrc",
                         "Simulated relative counts: the joined simulated-count file into the map "
                         "\"SimRelativeCounts.txt\"");
  // The default is stored before the option is added, because capture_default_str takes the help
  // text from the value present at that moment.
  auto input = std::make_shared<std::string>(rpt::workspace::JoinedFilePath());
  cmd->add_option("--input", *input, "joined simulated-count file")->capture_default_str();
  cmd->callback([input] {
    const auto r =
        rc::WriteSimRelativeCounts(platform::MapPath(*input), rc::kSimRelativeCountsFile);
    std::printf("%s: %ld calibration positions written\n", rc::kSimRelativeCountsFile, r.records);
    // Twelve counts with sum 0 have no ratio to their sum. Such positions are reported on stderr
    // and do not make the command fail.
    if (r.zero_sum > 0) {
      std::fprintf(stderr,
                   "rpt: %ld positions had twelve simulated counts summing to 0 and were written "
                   "with relative counts of 0\n",
                   r.zero_sum);
    }
  });
}

// Serves three methods along two paths. Likelihood hands over to RunLikelihoodReconstruct and
// returns early; map and carpt share the rest, which fills one request, runs it through
// app::RunReconstruction and reports the outcome.
void AddReconstruct(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "reconstruct",
      "Trajectory from \"RealRelativeCounts.txt\" into a new coordinate file in "
      "\"RPT2 Coordinates\" (and \"Video.txt\"); prints the coordinate file's path");
  struct Options {
    std::string method;
    std::string setup;
    double weight_exponent = 1.0;
    double weight_factor = 1.0;
    LikelihoodCliOptions likelihood;
  };
  auto o = std::make_shared<Options>();
  cmd->add_option("--method", o->method,
                  "map: search \"SimRelativeCounts.txt\"; carpt: weighted least squares; "
                  "likelihood: Poisson maximum likelihood on a count file")
      ->required()
      ->check(CLI::IsMember({"map", "carpt", "likelihood"}));
  cmd->add_option("--setup", o->setup,
                  "detector setup CSV (" + std::string(rc::kSetupCsvHeader) +
                      "); default: the panel's initial table");
  cmd->add_option("--weight-exponent", o->weight_exponent, "CARPT error-model exponent n")
      ->capture_default_str();
  cmd->add_option("--weight-factor", o->weight_factor, "CARPT error-model factor k")
      ->capture_default_str();
  AddLikelihoodOptions(cmd, &o->likelihood);
  cmd->callback([o, cmd] {
    // Options that the chosen method would ignore are refused. The test counts appearances on the
    // command line and not values, so `--activity 0` with map is an error even though 0 is the
    // default.
    if (o->method != "likelihood") {
      for (const char* only :
           {"--input", "--activity", "--sampling-time", "--trajectory", "--exclude-detectors"}) {
        if (cmd->count(only) > 0)
          throw rpt::Error(std::string("reconstruct: ") + only +
                           " applies only to --method likelihood");
      }
    }
    if (o->method == "carpt") rc::ValidateCarptWeights(o->weight_exponent, o->weight_factor);
    if (o->method == "likelihood") {
      // --setup is registered by this command and not by AddLikelihoodOptions, so its value has to
      // be copied across. Left empty it is an error there, whereas the other methods fall back to
      // the default table.
      o->likelihood.setup = o->setup;
      RunLikelihoodReconstruct(o->likelihood);
      return;
    }
    rc::CarptSetup setup =
        o->setup.empty() ? rc::DefaultCarptSetup() : rc::LoadCarptSetupCsv(o->setup);
    // The weights always come from the options, so they replace whatever the default table or the
    // loaded file put in these two fields.
    setup.weight_exponent = o->weight_exponent;
    setup.weight_factor = o->weight_factor;

    const RunSummary summary("reconstruct");
    rc::ReconstructionRequest request;
    // The weights and the setup file are recorded only for carpt. %g keeps six significant digits,
    // so an exponent of 1.2345678 is recorded as 1.23457 while the calculation uses the full
    // value; 32 characters are ample for this format.
    if (o->method == "carpt") {
      char n[32], k[32];
      std::snprintf(n, sizeof n, "%g", o->weight_exponent);
      std::snprintf(k, sizeof k, "%g", o->weight_factor);
      request.provenance.options = {{"weight-exponent", n}, {"weight-factor", k}};
      if (!o->setup.empty()) request.provenance.calibration.push_back(o->setup);
    }
    request.input_path = rc::kRealRelativeCountsFile;
    request.map_path = rc::kSimRelativeCountsFile;
    request.video_path = platform::MapPath(rpt::workspace::VideoFilePath());
    // Captures the setup by value, so the function stays valid when the request is moved into the
    // run below.
    request.carpt = [setup](const rc::Counts12& r) { return rc::Carpt(setup, r); };
    // Must stay a reference: the message below tells the methods apart by comparing this address
    // with that of kMapMethod, and a copy would never match.
    const rc::MethodEntry& method = rc::MethodNamed(o->method);
    const app::RunOutcome run = app::RunReconstruction(method, std::move(request));
    const rc::ReconstructionOutcome& r = run.result;
    // Records without a solution of their own repeat the position before them and still count as
    // written, so the number is given here and again in the closing summary.
    if (r.kept_previous > 0) {
      std::fprintf(
          stderr, "rpt: %ld of %ld records kept the previous position (%s)\n", r.kept_previous,
          r.records,
          &method == &rc::kMapMethod ? "no map record fitted" : "no defined CARPT solution");
    }
    if (!r.fits.empty()) std::fprintf(stderr, "rpt: %s\n", r.fits.c_str());
    std::printf("%s\n", run.coordinate_path.c_str());
    summary.Print(std::to_string(r.records) + " positions written", r.kept_previous);
  });
}

}  // namespace

// Registered in the order of use: the first two commands write the working files that the third
// reads.
void AddReconstructionCommands(CLI::App& app) {
  AddRealRc(app);
  AddSimRc(app);
  AddReconstruct(app);
}

}  // namespace rpt::cli
