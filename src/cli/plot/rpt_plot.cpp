// `rpt-plot`: the picture program that `rpt plot` runs (cli/cmd_plot.cpp),
// the results viewer's figures as files, with no display. It takes the
// options of `rpt plot` with the paths already mapped. Qt runs on its
// offscreen platform (set here, before Qt starts), so it works on a machine
// without an X server. Its messages speak as `rpt`, the command the user
// typed.

#include <qcustomplot.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "analysis/result_files.h"
#include "analysis/trajectory.h"
#include "cli/plot_options.h"
#include "figures/figures.h"
#include "flow/flow_folder.h"
#include "util/error.h"

namespace {

// Qt's own notes (no runtime folder, font fallbacks, ...) are about the
// machine, not the pictures, and would bury the tool's messages; errors that
// stop Qt are still said.
void QtMessagesOnlyWhenSerious(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "rpt: %s\n", text.toLocal8Bit().constData());
  }
}

void DrawPictures(const rpt::cli::PlotOptions& o) {
  namespace fs = std::filesystem;
  const std::string& input = o.input;
  const std::string& output = o.output;
  std::error_code ec;
  if (!fs::exists(input, ec)) rpt::ThrowFileError(input, "does not exist");

  namespace figures = rpt::figures;
  namespace analysis = rpt::analysis;
  std::vector<figures::Figure> list;
  if (fs::is_directory(input, ec) && rpt::flow::IsFlowFolder(input)) {
    // A folder `rpt flow` wrote: its grids and circulation times.
    list = figures::FlowFigures(
        std::make_shared<rpt::flow::FlowFolder>(rpt::flow::LoadFlowFolder(input)));
  } else if (fs::is_directory(input, ec)) {
    auto results = std::make_shared<analysis::ResultSet>(analysis::LoadResults(input));
    for (const auto& missing : results->missing) {
      std::printf("missing: \"%s\"\n", missing.c_str());
    }
    const figures::Colouring colouring = o.colour == "first" ? figures::Colouring::kFirstComponent
                                         : o.colour == "second"
                                             ? figures::Colouring::kSecondComponent
                                             : figures::Colouring::kSpeed;
    list = figures::ResultFigures(results, colouring);
  } else {
    auto t = std::make_shared<analysis::Trajectory>(analysis::LoadTrajectory(input));
    list = figures::TrajectoryFigures(t, fs::path(input).stem().string() + " ");
  }
  fs::create_directories(output, ec);
  if (!fs::is_directory(output, ec)) rpt::ThrowFileError(output, "cannot be created as a folder");

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(QtMessagesOnlyWhenSerious);
  static int argc = 1;
  static char name[] = "rpt-plot";
  static char* argv[] = {name, nullptr};
  QApplication qt(argc, argv);
  QCustomPlot plot;
  for (const auto& figure : list) {
    plot.resize(figure.size);
    figure.draw(plot);
    const std::string path = (fs::path(output) / (figure.name + "." + o.format)).string();
    figures::SavePicture(plot, path, o.format, figure.size, o.scale);
    std::printf("%s\n", path.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Pictures for rpt plot: a coordinate file, a results folder or a flow folder, one file per "
      "figure"};
  rpt::cli::PlotOptions options;
  rpt::cli::AddPlotOptions(app, options);
  try {
    app.parse(argc, argv);
    DrawPictures(options);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "rpt: %s\n", e.what());
    return 1;
  }
  return 0;
}
