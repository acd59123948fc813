// `rpt plot`: the results viewer's figures as files, with no display. Qt runs
// on its offscreen platform (set here, before Qt starts), so the command
// works on a machine without an X server.

#include <qcustomplot.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "analysis/result_files.h"
#include "analysis/trajectory.h"
#include "cli/commands.h"
#include "figures/figures.h"
#include "platform/paths.h"
#include "util/error.h"

namespace rpt::cli {

void AddPlotCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "plot", "Pictures of a coordinate file or of a results folder, one file per figure");
  struct Options {
    std::string input, output = ".", format = "png", colour = "speed";
    double scale = 1.0;
  };
  auto o = std::make_shared<Options>();
  cmd->add_option("--input", o->input, "coordinate file, or folder of analysis results")
      ->required();
  cmd->add_option("--output", o->output, "folder for the pictures (created if missing)")
      ->capture_default_str();
  cmd->add_option("--format", o->format, "png, svg or pdf")
      ->check(CLI::IsMember({"png", "svg", "pdf"}))
      ->capture_default_str();
  cmd->add_option("--colour-by", o->colour,
                  "colour of the velocity maps: speed, first or second component of the plane")
      ->check(CLI::IsMember({"speed", "first", "second"}))
      ->capture_default_str();
  cmd->add_option("--scale", o->scale, "size of PNG pictures relative to the standard size")
      ->check(CLI::Range(0.25, 4.0))
      ->capture_default_str();
  cmd->callback([o] {
    namespace fs = std::filesystem;
    const std::string input = platform::MapPath(o->input);
    const std::string output = platform::MapPath(o->output);
    std::error_code ec;
    if (!fs::exists(input, ec)) ThrowFileError(input, "does not exist");
    SettleBeforeReading(input);

    std::vector<figures::Figure> list;
    if (fs::is_directory(input, ec)) {
      auto results = std::make_shared<analysis::ResultSet>(analysis::LoadResults(input));
      for (const auto& missing : results->missing) {
        std::printf("missing: \"%s\"\n", missing.c_str());
      }
      const figures::Colouring colouring =
          o->colour == "first"    ? figures::Colouring::kFirstComponent
          : o->colour == "second" ? figures::Colouring::kSecondComponent
                                  : figures::Colouring::kSpeed;
      list = figures::ResultFigures(results, colouring);
    } else {
      auto t = std::make_shared<analysis::Trajectory>(analysis::LoadTrajectory(input));
      list = figures::TrajectoryFigures(t, fs::path(input).stem().string() + " ");
    }
    fs::create_directories(output, ec);
    if (!fs::is_directory(output, ec)) ThrowFileError(output, "cannot be created as a folder");

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "rpt";
    static char* argv[] = {name, nullptr};
    QApplication qt(argc, argv);
    QCustomPlot plot;
    for (const auto& figure : list) {
      plot.resize(figure.size);
      figure.draw(plot);
      const std::string path = (fs::path(output) / (figure.name + "." + o->format)).string();
      figures::SavePicture(plot, path, o->format, figure.size, o->scale);
      std::printf("%s\n", path.c_str());
    }
  });
}

}  // namespace rpt::cli
