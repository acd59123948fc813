// `rpt setup`: the calibration panel's default tables as a setup CSV file,
// the starting point for `rpt simulate --setup` and `rpt reconstruct --setup`.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/calibration_tables.h"
#include "cli/commands.h"
#include "cli/headless_station.h"
#include "util/setup_file.h"

namespace rpt::cli {

void AddSetupCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "setup",
      "Write the station's default detector setup (positions, dead times, attenuation, "
      "CARPT coefficients) as a setup CSV file");
  auto file = std::make_shared<std::string>("setup.csv");
  cmd->add_option("FILE", *file, "file to write")->capture_default_str();
  cmd->callback([file] {
    StartHeadlessStation("setup");
    rpt::WriteSetupFile(*file, app::CalibrationTables());
    std::printf("%s\n", std::filesystem::absolute(*file).lexically_normal().string().c_str());
  });
}

}  // namespace rpt::cli
