// Every panel and viewer of the station on a 1366x768 laptop screen, at 100 %
// and at 150 % (QT_SCALE_FACTOR=1.5, a 910x512 screen in the units widgets
// are laid out in): after commands have written long texts naming long file
// names into every status and summary, no window's least size is larger than
// the screen and every window lies within the screen's available area. The
// scale is fixed when the application starts, so each scale runs in a child
// process of this program on the offscreen platform with a screen of that
// size; the child is the test below that skips when run on its own.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../support/qt_application.h"
#include "../support/scratch_dir.h"
#include "acquisition/acquisition_state.h"
#include "app/run_state.h"
#include "app/station.h"
#include "gui/panel_window.h"
#include "gui/qt_backend.h"
#include "gui/tuning_viewer.h"
#include "panels/panel_ids.h"
#include "platform/paths.h"
#include "platform/userint.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "RPT_SCREEN_FIT_CHILD";

// What a command writes into a status or summary: a long sentence naming a
// long path, without a space in the path to break a line at.
std::string LongText(const fs::path& folder) {
  const std::string name =
      "2031-12-31_23-59-59_likelihood_run_of_the_night_shift_with_a_very_long_count_file_name_"
      "kept_by_the_operator_for_the_record.txt";
  return "Likelihood run done: 19200 samples in 14.2 s, 12 flagged; wrote \"" +
         (folder / "RPT2 Coordinates" / name).string() + "\" and its uncertainty companion \"" +
         (folder / "RPT2 Coordinates" / ("U_" + name)).string() + "\".";
}

void WriteTrajectory(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "      Time             Sampling Time             X         Y         Z\n\n";
  for (int k = 0; k < 50; ++k) {
    char line[160];
    std::snprintf(line, sizeof line, "10 : 15 : 42 : %3d        0 : 100   %+9.5f %+9.5f %+9.5f \n",
                  k, 0.002 * k, -0.001 * k, 0.05 + 0.004 * k);
    out << line;
  }
}

// Every shown top-level window lies within the screen's available area and
// needs no more than it.
void ExpectEveryWindowWithinTheScreen(const char* after) {
  SCOPED_TRACE(after);
  QApplication::processEvents();
  QTest::qWait(400);  // the windows are placed, the viewer kept on the screen
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  int seen = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !w->isWindow() || w->windowType() == Qt::ToolTip) continue;
    ++seen;
    SCOPED_TRACE(w->objectName().toStdString() + " " + w->windowTitle().toStdString());
    const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
    EXPECT_LE(least.width(), area.width());
    EXPECT_LE(least.height(), area.height());
    EXPECT_TRUE(area.contains(w->frameGeometry()))
        << "window " << w->frameGeometry().x() << "," << w->frameGeometry().y() << " "
        << w->frameGeometry().width() << "x" << w->frameGeometry().height() << " on a screen of "
        << area.width() << "x" << area.height();
  }
  EXPECT_GE(seen, 6);  // three panels, two viewers and the tuning window
  // No panel needs sideways scrolling: neither its scrolling area nor a table
  // in it shows a horizontal scroll bar (a vertical one is fine).
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<gui::PanelWindow*>(w) == nullptr || !w->isVisible()) continue;
    for (const QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>()) {
      if (!area->isVisible()) continue;
      EXPECT_FALSE(area->horizontalScrollBar()->isVisible())
          << w->windowTitle().toStdString() << ": " << area->metaObject()->className() << " "
          << area->objectName().toStdString() << " " << area->width() << " px wide shows "
          << area->horizontalScrollBar()->maximum() << " px more sideways; viewport "
          << area->viewport()->width();
    }
  }
}

TEST(ScreenFit, ChildAtOneScale) {
  if (qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "run by the test below";
  rpt_test::EnsureQApplication();
  platform::ResetRuntime();
  app::ResetRunState();
  acquisition::ResetAcquisitionState();
  const fs::path old_cwd = fs::current_path();
  const rpt_test::ScratchDir scratch("screen-fit");
  const fs::path& workspace = scratch.path();
  for (const char* folder : platform::kDataFolders) fs::create_directories(workspace / folder);
  fs::current_path(workspace);
  {
    gui::QtBackend backend;
    platform::SetBackend(&backend);
    platform::SetResourceDirectory(RPT_PANELS_DIR);
    app::InstallDefaultComponents(5);
    ASSERT_EQ(app::StartStation(), 0) << platform::LastLoadError();
    DisplayPanel(mcPanelHandle);
    DisplayPanel(resPanelHandle);

    // Every text the program writes, as long as commands make them.
    const std::string text = LongText(workspace);
    for (int panel : {panelHandle, mcPanelHandle, resPanelHandle}) {
      const platform::Panel* p = platform::FindPanel(panel);
      ASSERT_NE(p, nullptr);
      for (int id : p->order) {
        if (p->controls.at(id).kind == platform::ControlKind::kTextMessage)
          SetCtrlVal(panel, id, text.c_str());
      }
    }
    const fs::path coordinates =
        workspace / "RPT2 Coordinates" /
        "2031-12-31_23-59-59_map_search_trajectory_of_a_count_file_with_a_very_long_name.txt";
    WriteTrajectory(coordinates);
    ASSERT_TRUE(platform::GetBackend().ShowResults(coordinates.string()));
    ASSERT_TRUE(platform::GetBackend().OpenInViewer(coordinates.string()));
    // A finished tuning: its window with a long summary and a long report.
    app::TuningView tuning{
        (workspace / "tuned.csv").string(),        text,
        std::string(80, '=') + "\n" + text + "\n", std::vector<std::array<double, 12>>(40),
        std::vector<std::array<double, 12>>(40),   [] { return true; }};
    for (std::size_t k = 0; k < tuning.model.size(); ++k)
      for (int d = 0; d < 12; ++d) tuning.model[k][d] = tuning.measured[k][d] = 10.0 * (k + d + 1);
    auto* tuned = new gui::TuningViewer(backend.Window(mcPanelHandle));
    tuned->Show(tuning);
    tuned->show();
    ExpectEveryWindowWithinTheScreen("after long texts, both viewers and a tuning");

    for (QWidget* w : QApplication::topLevelWidgets()) w->close();
    platform::SetBackend(nullptr);
  }
  acquisition::ResetAcquisitionState();
  platform::ResetRuntime();
  app::ResetRunState();
  fs::current_path(old_cwd);
}

TEST(ScreenFit, EveryWindowStaysOnALaptopScreenAt100And150Percent) {
  // The child's temporary folder is this one, so that whatever a child leaves
  // (its workspace when it fails or is killed) goes with it.
  const rpt_test::ScratchDir scratch("screen-fit");
  const fs::path config = scratch / "screen.json";
  std::ofstream(config) << R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366,)"
                        << R"( "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  for (const char* scale : {"1", "1.5"}) {
    SCOPED_TRACE(std::string("QT_SCALE_FACTOR=") + scale);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, "1");
    env.insert("QT_SCALE_FACTOR", scale);
    env.insert("TMPDIR", QString::fromStdString(scratch.path().string()));
    env.insert("QT_QPA_PLATFORM",
               QString("offscreen:configfile=%1").arg(QString::fromStdString(config.string())));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                {"--gtest_filter=ScreenFit.ChildAtOneScale"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
}

}  // namespace
