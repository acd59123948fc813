// The station on the offscreen platform as an operator meets it: every panel
// fits a 1366x768 screen (and 1920x1080 at 150 %), a fast run counts live
// while the event loop runs and stops cleanly, and the calibration panel's
// method ring follows the acquisition panel's switch.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>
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
#include "gui/text_viewer.h"
#include "panels/panel_ids.h"
#include "platform/paths.h"
#include "platform/userint.h"

namespace {

namespace fs = std::filesystem;

class StationOnQt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rpt_test::EnsureQApplication(); }

  void SetUp() override {
    platform::ResetRuntime();
    app::ResetRunState();
    acquisition::ResetAcquisitionState();
    old_cwd = fs::current_path();
    workspace = rpt_test::ScratchPath("gui");
    fs::remove_all(workspace);
    for (const char* folder : platform::kDataFolders) fs::create_directories(workspace / folder);
    fs::current_path(workspace);
    backend = std::make_unique<gui::QtBackend>();
    platform::SetBackend(backend.get());
    platform::SetResourceDirectory(RPT_PANELS_DIR);
    app::InstallDefaultComponents(5);
    ASSERT_EQ(app::StartStation(), 0) << platform::LastLoadError();
  }

  void TearDown() override {
    platform::SetBackend(nullptr);
    backend.reset();
    acquisition::ResetAcquisitionState();
    platform::ResetRuntime();
    app::ResetRunState();
    fs::current_path(old_cwd);
    fs::remove_all(workspace);
  }

  void Click(int panel, int control) {
    auto* button = qobject_cast<QAbstractButton*>(backend->Window(panel)->ControlWidget(control));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    button->click();
  }

  std::unique_ptr<gui::QtBackend> backend;
  fs::path workspace, old_cwd;
};

TEST_F(StationOnQt, EveryPanelFitsALaptopScreenAndAScaledFullHdOne) {
  // 1366x768 at 100 %, and 1920x1080 at 150 % (1280x720 device-independent
  // pixels), less a task bar and the window frame.
  const QSize laptop(1366 - 16, 768 - 48 - 40), scaled(1280 - 16, 720 - 48 - 40);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  for (int panel : {panelHandle, mcPanelHandle, resPanelHandle}) {
    gui::PanelWindow* w = backend->Window(panel);
    ASSERT_NE(w, nullptr);
    SCOPED_TRACE(w->objectName().toStdString());
    const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
    EXPECT_LE(least.width(), scaled.width());
    EXPECT_LE(least.height(), scaled.height());
    EXPECT_LE(least.width(), laptop.width());
    EXPECT_LE(least.height(), laptop.height());
    // Opened no larger than the screen it is on.
    EXPECT_LE(w->width(), available.width());
    EXPECT_LE(w->height(), available.height());
    // On the laptop screen the groups need no sideways scrolling, even with
    // the vertical scroll bar shown.
    for (const QScrollArea* area : w->findChildren<QScrollArea*>()) {
      if (area->widget() == nullptr) continue;
      const int needed = area->widget()->minimumSizeHint().width() +
                         area->verticalScrollBar()->sizeHint().width() + 2 * area->frameWidth();
      EXPECT_LE(needed, laptop.width());
    }
  }
}

TEST_F(StationOnQt, FastRunCountsLiveWhileTheEventLoopRunsAndStopKeepsAWholeFile) {
  for (int c = PANEL_DET01; c <= PANEL_DET12; ++c)
    ASSERT_TRUE(platform::OperateControl(panelHandle, c, platform::Value{1}));
  platform::TickTimer(panelHandle, PANEL_CLOCK_TIMER);
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_SAVEFILE, platform::Value{1}));
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_TYPE_READINGS, platform::Value{0}));
  SetCtrlVal(panelHandle, PANEL_EVENTS, 1000);
  SetCtrlVal(panelHandle, PANEL_SLEEP, 20);

  Click(panelHandle, PANEL_START_SAMPLING);
  // Back in the event loop at once, with the run going on behind it.
  EXPECT_EQ(backend->RunningTasks(), 1);
  auto* counter =
      qobject_cast<QSpinBox*>(backend->Window(panelHandle)->ControlWidget(PANEL_EVENT_COUNTER));
  ASSERT_NE(counter, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return counter->value() >= 3; }, 20000));
  EXPECT_FALSE(backend->Window(panelHandle)->ControlWidget(PANEL_START_SAMPLING)->isEnabled());

  Click(panelHandle, PANEL_STOP_SAMPLING);
  ASSERT_TRUE(QTest::qWaitFor([&] { return backend->RunningTasks() == 0; }, 20000));
  EXPECT_FALSE(acquisition::FastRunActive());
  const int taken = counter->value();
  EXPECT_EQ(taken, EventCounter);
  EXPECT_LT(taken, 1000);
  EXPECT_TRUE(backend->Window(panelHandle)->ControlWidget(PANEL_START_SAMPLING)->isEnabled());
  EXPECT_FALSE(backend->Window(panelHandle)->ControlWidget(PANEL_STOP_SAMPLING)->isEnabled());

  // The file of a run of that many samples: header, blank line, one record
  // per sample after the first, each ending its line.
  const std::string path = acquisition::LastCountFilePath();
  ASSERT_FALSE(path.empty());
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + (taken - 1));
}

TEST_F(StationOnQt, MethodRingFollowsTheSwitchAndTheSwitchFollowsTheRing) {
  auto* ring =
      qobject_cast<QComboBox*>(backend->Window(mcPanelHandle)->ControlWidget(MCPANEL_RPTMET));
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->currentText().toStdString(), "CARPT");
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_RPTMET, platform::Value{1}));
  QApplication::processEvents();
  EXPECT_EQ(ring->currentText().toStdString(), "Map search");

  Click(panelHandle, PANEL_OPEN_MONTE_CARLO);
  const int carpt = ring->findText("CARPT");
  ring->setCurrentIndex(carpt);
  emit ring->activated(carpt);  // what a choice by the operator sends
  EXPECT_EQ(RPTMET, 0);
  int shown = -1;
  GetCtrlVal(panelHandle, PANEL_RPTMET, &shown);
  EXPECT_EQ(shown, 0);
}

}  // namespace

namespace {

TEST_F(StationOnQt, ShowCommandsOpenTheBuiltInViewerWithTheWholeFile) {
  {
    std::ofstream out("map.txt");
    for (int i = 0; i < 19200; ++i) out << i << "  +0.10000000  +0.20000000\n";
  }
  ASSERT_TRUE(platform::GetBackend().OpenInViewer("map.txt"));
  gui::TextViewer* viewer = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* v = qobject_cast<gui::TextViewer*>(w)) viewer = v;
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->Text()->blockCount(), 19201);  // the last line ends the file
  EXPECT_TRUE(viewer->Text()->isReadOnly());
  viewer->close();
  EXPECT_FALSE(platform::GetBackend().OpenInViewer("no such file.txt"));
}

}  // namespace

namespace {

// Turning the wheel to scroll a panel passes over spin boxes and lists: one
// without the focus keeps its value and leaves the wheel to the panel.
// A summary that wraps onto a second line in the command row makes the
// window taller by as much (the screen has room): the groups above it need
// no scrolling afterwards, as they needed none before.
TEST_F(StationOnQt, ASummaryThatWrapsGrowsItsPanelInsteadOfScrollingTheGroups) {
  DisplayPanel(resPanelHandle);
  gui::PanelWindow* w = backend->Window(resPanelHandle);
  ASSERT_NE(w, nullptr);
  QTest::qWait(100);
  auto* area = w->findChild<QScrollArea*>(QStringLiteral("panelScroll"));
  ASSERT_NE(area, nullptr);
  ASSERT_FALSE(area->verticalScrollBar()->isVisible());
  const int before = w->height();
  SetCtrlVal(resPanelHandle, RESPANEL_SUMMARY,
             "99 records, 98 segment samples; result files written in \"RPT3 Results\" "
             "(velocity, deviation and occupancy grids and the height histogram) in 0.1 s, "
             "for the velocities from -1 to 1 m/s and cells of at least 5 occurrences");
  QTest::qWait(200);
  EXPECT_GT(w->height(), before);
  EXPECT_FALSE(area->verticalScrollBar()->isVisible());
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(w->geometry()));
}

TEST_F(StationOnQt, AWheelOverAnUnfocusedFieldLeavesItsValue) {
  struct Case {
    int panel;
    int control;
  };
  for (const Case c :
       {Case{panelHandle, PANEL_HV}, Case{panelHandle, PANEL_SAMPLING_TIME},
        Case{mcPanelHandle, MCPANEL_RPTMET}, Case{resPanelHandle, RESPANEL_VEL_MAX}}) {
    QWidget* field = backend->Window(c.panel)->ControlWidget(c.control);
    ASSERT_NE(field, nullptr);
    SCOPED_TRACE(field->objectName().toStdString());
    ASSERT_FALSE(field->hasFocus());
    const platform::Value before = platform::FindControl(c.panel, c.control)->value;
    const QString shown =
        field->property(qobject_cast<QComboBox*>(field) ? "currentText" : "text").toString();
    for (int delta : {120, -120}) {
      const QPointF at(field->width() / 2.0, field->height() / 2.0);
      QWheelEvent wheel(at, field->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(field, &wheel);
      EXPECT_FALSE(wheel.isAccepted());  // the scrolling area gets it
    }
    EXPECT_EQ(platform::FindControl(c.panel, c.control)->value, before);
    EXPECT_EQ(field->property(qobject_cast<QComboBox*>(field) ? "currentText" : "text").toString(),
              shown);
    // Not taken by the wheel either: a click or Tab gives the focus.
    EXPECT_EQ(field->focusPolicy(), Qt::StrongFocus);
  }
}

}  // namespace

namespace {

// Every control the operator can use says what it does; a numeric entry
// with a range also gives the range.
TEST_F(StationOnQt, EveryControlTheOperatorUsesHasATooltip) {
  int seen = 0;
  for (int panel : {panelHandle, mcPanelHandle, resPanelHandle}) {
    const platform::Panel* p = platform::FindPanel(panel);
    ASSERT_NE(p, nullptr);
    for (int id : p->order) {
      const platform::Control& c = p->controls.at(id);
      using K = platform::ControlKind;
      const bool operated =
          !c.read_only &&
          (c.kind == K::kNumericInt || c.kind == K::kNumericDouble || c.kind == K::kBinarySwitch ||
           c.kind == K::kToggleButton || c.kind == K::kCommandButton || c.kind == K::kRing ||
           c.kind == K::kTable);
      if (!operated) continue;
      QWidget* w = backend->Window(panel)->ControlWidget(id);
      ASSERT_NE(w, nullptr) << c.constant;
      SCOPED_TRACE(c.constant);
      ++seen;
      const QString tip = w->toolTip();
      EXPECT_GT(tip.size(), 20);
      if ((c.kind == K::kNumericInt || c.kind == K::kNumericDouble) && c.max > c.min) {
        EXPECT_TRUE(tip.contains(QStringLiteral(": from "))) << tip.toStdString();
      }
    }
  }
  EXPECT_GT(seen, 50);
}

}  // namespace
