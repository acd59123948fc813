// `rpt export`: ParaView files derived from a coordinate file or a results
// folder (see export/vtk_xml.h for the arrays). The text files are only read.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "analysis/result_files.h"
#include "analysis/trajectory.h"
#include "cli/commands.h"
#include "export/vtk_xml.h"
#include "platform/paths.h"
#include "reconstruction/velocity_file.h"
#include "util/error.h"

namespace rpt::cli {

namespace {
// What the trajectory's segment velocities are.
constexpr const char* kSegmentRuleNote = "documented segment rule: half the point-to-point rate";
}  // namespace

// Only registers the command; CLI11 runs the callback once parsing has filled the options. The
// callback then takes one of two paths: a folder is loaded as a result set and exported whole, any
// other existing input is read as one trajectory.
void AddExportCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "export", "VTK XML files (ParaView) of a coordinate file or of a results folder");
  struct Options {
    std::string input, output;
  };
  // Shared ownership is needed because CLI11 keeps references to these fields and the callback
  // runs after this function has returned; the callback's copy of the pointer keeps them alive.
  auto o = std::make_shared<Options>();
  cmd->add_option("--input", o->input, "coordinate file, or folder of analysis results")
      ->required();
  cmd->add_option("--output", o->output, "folder for the files (created if missing)")->required();
  cmd->callback([o] {
    namespace fs = std::filesystem;
    const std::string input = platform::MapPath(o->input);
    const std::string output = platform::MapPath(o->output);
    // The error_code overloads do not throw. A failed query answers false, so the checks below
    // report it as a missing input or an unusable output folder.
    std::error_code ec;
    if (!fs::exists(input, ec)) ThrowFileError(input, "does not exist");
    // Has to precede the loading below, so that an interrupted replacement of the results is
    // settled before a file of the set is read.
    SettleBeforeReading(input);
    fs::create_directories(output, ec);
    // The outcome is tested here instead of the code from create_directories: a folder that
    // already exists passes, a plain file of that name does not.
    if (!fs::is_directory(output, ec)) ThrowFileError(output, "cannot be created as a folder");
    if (fs::is_directory(input, ec)) {
      const analysis::ResultSet results = analysis::LoadResults(input);
      // Missing results are only listed; the export goes on with those that were found.
      for (const auto& missing : results.missing) {
        std::printf("missing: \"%s\"\n", missing.c_str());
      }
      for (const auto& path : vtkxml::ExportResults(results, output)) {
        std::printf("%s\n", path.c_str());
      }
    } else {
      const analysis::Trajectory t = analysis::LoadTrajectory(input);
      // The fitted path's own velocities go beside the segment ones when the
      // trajectory fit left its companion.
      const std::string companion = reconstruction::VelocityFileName(input);
      // Stays null without a companion file; the export then receives a null pointer and the last
      // note is skipped.
      std::unique_ptr<vtkxml::FittedVelocities> fitted;
      if (fs::is_regular_file(companion, ec)) {
        const auto read = reconstruction::ReadVelocityFile(companion);
        // The velocities are handed on without time or position, so they can be matched to the
        // trajectory by record order alone. Unequal counts would pair them with the wrong points.
        if (read.size() != t.size()) {
          ThrowFileError(companion, "has " + std::to_string(read.size()) + " records, \"" + input +
                                        "\" " + std::to_string(t.size()));
        }
        fitted = std::make_unique<vtkxml::FittedVelocities>();
        for (const auto& p : read) {
          // Components are stored flat, component a of record i at 3*i + a, so record 2 fills
          // places 6 to 8. A failed record still pushes three NaN values, otherwise every later
          // record would shift.
          for (int a = 0; a < 3; ++a) {
            fitted->v.push_back(p.failed ? NAN : p.v[a]);
            fitted->sd.push_back(p.failed ? NAN : p.sigma[a]);
          }
        }
      }
      std::printf("%s\n", vtkxml::ExportTrajectory(t, output, fitted.get()).c_str());
      // The notes go to stderr, which leaves stdout with just the path of the written file.
      std::fprintf(stderr, "rpt export: \"velocity\" and \"speed\": %s\n", kSegmentRuleNote);
      if (fitted) {
        std::fprintf(stderr,
                     "rpt export: \"fitted_velocity\", \"fitted_speed\" and "
                     "\"fitted_velocity_sd\": the fitted path, full rate, from \"%s\"\n",
                     companion.c_str());
      }
    }
  });
}

}  // namespace rpt::cli
