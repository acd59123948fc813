// The Qt backend on the offscreen platform: the panels render as windows,
// operator input reaches the callbacks only through the run-time, model
// changes reach the widgets, timers tick, windows close as their buttons do.
//
// Waiting uses QTest::qWaitFor (what the QTRY_ macros run on) so that a
// timeout is reported to GoogleTest rather than to the QtTest logger.

#include "gui/qt_backend.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

#include "../support/qt_application.h"
#include "app/callbacks.h"
#include "app/run_state.h"
#include "app/station.h"
#include "display/graph3d.h"
#include "gui/graph_view.h"
#include "gui/panel_window.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"

namespace {

// Drives the Qt backend through its widgets and checks both directions: operator input must reach
// the run-time's values and callbacks, and program writes must reach the widgets. The fixture
// builds a fresh run-time, backend and set of three panels for each test. Record, standing in for
// some of the program's callbacks, appends its calls to g_fired, so a test can assert that
// something fired once or that nothing fired. What comes from a timer or another thread needs the
// event loop, so those tests wait with qWaitFor, while direct calls are checked at once.
struct Fired {
  int panel, control, event;
};
std::vector<Fired> g_fired;

// Has the callback signature that RegisterCallback takes. It appends to g_fired without a lock, so
// it relies on callbacks running on the interface thread.
int Record(int panel, int control, int event, void*, int, int) {
  g_fired.push_back({panel, control, event});
  return 0;
}

// Compares the control and event but not the panel, so equal control numbers on two panels would
// be counted together.
int CountFor(int control, int event) {
  int n = 0;
  for (const Fired& f : g_fired) n += (f.control == control && f.event == event);
  return n;
}

class QtBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rpt_test::EnsureQApplication(); }

  // The order matters: the backend, the resource directory and the components are in place before
  // LoadPanel, and the panel is displayed before its window is fetched for the tests.
  void SetUp() override {
    g_fired.clear();
    platform::ResetRuntime();
    app::ResetRunState();
    backend = std::make_unique<gui::QtBackend>();
    platform::SetBackend(backend.get());
    platform::SetResourceDirectory(RPT_PANELS_DIR);
    app::InstallDefaultComponents(3);
    // The program's callbacks, with the detector switch and both timers
    // replaced by a recorder (the names the description uses).
    app::RegisterAllCallbacks();
    // Registered after RegisterAllCallbacks so that the recorder takes over these names. Timer
    // ticks land in the same g_fired as clicks, so a test that checks its total size must not let
    // the event loop run in between; CountFor picks out one control.
    for (const char* name : {"ONOFF_Zelk01", "ONOFF_Zelk02", "Clock_Time", "Event_Timer"})
      platform::RegisterCallback(name, Record);
    // The acquisition panel has no parent (0), and the other two are loaded as its children, so it
    // must come first. A handle of zero or less means the load failed.
    panelHandle = LoadPanel(0, "Zelk 01.uir", PANEL);
    ASSERT_GT(panelHandle, 0) << platform::LastLoadError();
    mcPanelHandle = LoadPanel(panelHandle, "Zelk 01.uir", MCPANEL);
    resPanelHandle = LoadPanel(panelHandle, "Zelk 01.uir", RESPANEL);
    ASSERT_GT(mcPanelHandle, 0);
    ASSERT_GT(resPanelHandle, 0);
    DisplayPanel(panelHandle);
    acq = backend->Window(panelHandle);
    ASSERT_NE(acq, nullptr);
  }

  // The run-time is detached from the backend before the backend is destroyed, so that it never
  // holds a dangling pointer while it is being reset.
  void TearDown() override {
    platform::SetBackend(nullptr);
    backend.reset();
    platform::ResetRuntime();
    app::ResetRunState();
  }

  // Gives null when the control's widget is not a W, so a test that asserts the result is non-null
  // also checks the widget's type.
  template <class W>
  W* Widget(int panel, int control) {
    return qobject_cast<W*>(backend->Window(panel)->ControlWidget(control));
  }

  std::unique_ptr<gui::QtBackend> backend;
  // Borrowed from backend in SetUp, not owned; it must not be used once TearDown has reset the
  // backend.
  gui::PanelWindow* acq = nullptr;
};

TEST_F(QtBackendTest, AcquisitionPanelRendersEveryControlAndOnlyItIsShown) {
  EXPECT_TRUE(acq->isVisible());
  EXPECT_FALSE(backend->Window(mcPanelHandle)->isVisible());
  EXPECT_FALSE(backend->Window(resPanelHandle)->isVisible());
  EXPECT_EQ(acq->windowTitle().toStdString(), platform::FindPanel(panelHandle)->title);

  const platform::Panel* p = platform::FindPanel(panelHandle);
  for (int id : p->order) {
    const platform::Control& c = p->controls.at(id);
    SCOPED_TRACE(c.constant);
    // A timer has no widget to look at; it must exist as a running timer of the window instead.
    if (c.kind == platform::ControlKind::kTimer) {
      ASSERT_NE(acq->Timer(id), nullptr);
      EXPECT_TRUE(acq->Timer(id)->isActive());
      continue;
    }
    QWidget* w = acq->ControlWidget(id);
    // The "mcb" component is the one control that must have no widget; any other ActiveX control,
    // such as the graph, goes on to the checks below.
    if (c.kind == platform::ControlKind::kActiveX && c.component == "mcb") {
      EXPECT_EQ(w, nullptr);
      continue;
    }
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName().toStdString(), c.constant);
    // Qt reports a widget as visible or enabled only if its parents are too, so these comparisons
    // hold because SetUp displayed the panel and nothing has dimmed it.
    EXPECT_EQ(w->isVisible(), c.visible);
    EXPECT_EQ(w->isEnabled(), !c.dimmed);
  }
  // The run switches start hidden, the detector switches shown.
  EXPECT_FALSE(acq->ControlWidget(PANEL_READINGS)->isVisible());
  EXPECT_TRUE(acq->ControlWidget(PANEL_DET01)->isVisible());
  auto* table = Widget<QTableWidget>(panelHandle, PANEL_TABLE);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rowCount(), 13);
  EXPECT_EQ(table->columnCount(), 7);
  EXPECT_EQ(table->verticalHeaderItem(12)->text(), "Total");
}

TEST_F(QtBackendTest, ClickOnDetectorSwitchFiresItsCallbackOnceWithCommit) {
  auto* det1 = Widget<QAbstractButton>(panelHandle, PANEL_DET01);
  ASSERT_NE(det1, nullptr);
  QTest::mouseClick(det1, Qt::LeftButton);
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0].panel, panelHandle);
  EXPECT_EQ(g_fired[0].control, PANEL_DET01);
  EXPECT_EQ(g_fired[0].event, EVENT_COMMIT);
  // Starts at -1, which is neither switch position, so a read that stored nothing could not pass.
  int value = -1;
  GetCtrlVal(panelHandle, PANEL_DET01, &value);
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(det1->isChecked());

  // The program setting a value is not operator input: no callback.
  SetCtrlVal(panelHandle, PANEL_DET01, 0);
  EXPECT_FALSE(det1->isChecked());
  EXPECT_EQ(g_fired.size(), 1u);

  // A dimmed switch takes no clicks.
  SetCtrlAttribute(panelHandle, PANEL_DET01 + 1, ATTR_DIMMED, 1);
  QTest::mouseClick(Widget<QAbstractButton>(panelHandle, PANEL_DET01 + 1), Qt::LeftButton);
  EXPECT_EQ(g_fired.size(), 1u);
}

TEST_F(QtBackendTest, ModelChangesShowInTheWidgets) {
  SetCtrlVal(panelHandle, PANEL_HV, 950);
  EXPECT_EQ(Widget<QSpinBox>(panelHandle, PANEL_HV)->value(), 950);
  SetCtrlVal(panelHandle, PANEL_CLOCK, "Tue Jul 31 14:05:33 2012");
  EXPECT_EQ(Widget<QLineEdit>(panelHandle, PANEL_CLOCK)->text(), "Tue Jul 31 14:05:33 2012");

  // MakePoint takes column then row, counted from 1, while QTableWidget::item takes row then
  // column, counted from 0: MakePoint(2, 3) is item(2, 1), and MakePoint(6, 3) is item(2, 5).
  SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(2, 3), "800 Volt");
  SetTableCellAttribute(panelHandle, PANEL_TABLE, MakePoint(2, 3), ATTR_TEXT_COLOR, VAL_RED);
  SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(6, 3), 12.345);
  auto* table = Widget<QTableWidget>(panelHandle, PANEL_TABLE);
  EXPECT_EQ(table->item(2, 1)->text(), "800 Volt");
  EXPECT_EQ(table->item(2, 1)->foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(table->item(2, 5)->text(), "12.35");  // the column's two digits

  SetCtrlAttribute(panelHandle, PANEL_READINGS, ATTR_VISIBLE, 1);
  EXPECT_TRUE(acq->ControlWidget(PANEL_READINGS)->isVisible());
  SetCtrlAttribute(panelHandle, PANEL_HV, ATTR_DIMMED, 1);
  EXPECT_FALSE(acq->ControlWidget(PANEL_HV)->isEnabled());
  SetPanelAttribute(panelHandle, ATTR_DIMMED, 1);
  EXPECT_FALSE(acq->isEnabled());
  EXPECT_NE(table->item(2, 1)->foreground().color(), QColor(255, 0, 0));  // greyed with it
  SetPanelAttribute(panelHandle, ATTR_DIMMED, 0);
  EXPECT_TRUE(acq->isEnabled());
  // The cell's own red must survive the dimming: it is replaced while the panel is greyed and
  // comes back when the panel is enabled again.
  EXPECT_EQ(table->item(2, 1)->foreground().color(), QColor(255, 0, 0));
  EXPECT_TRUE(g_fired.empty());
}

TEST_F(QtBackendTest, TimersTickTheirCallbackAndFollowTheirAttributes) {
  // The attribute is in seconds and QTimer's interval in milliseconds, so 0.01 becomes 10.
  SetCtrlAttribute(panelHandle, PANEL_CLOCK_TIMER, ATTR_INTERVAL, 0.01);
  EXPECT_EQ(acq->Timer(PANEL_CLOCK_TIMER)->interval(), 10);
  // Two ticks show that the timer repeats; qWaitFor runs the event loop that delivers them.
  EXPECT_TRUE(
      QTest::qWaitFor([] { return CountFor(PANEL_CLOCK_TIMER, EVENT_TIMER_TICK) >= 2; }, 5000));
  SetCtrlAttribute(panelHandle, PANEL_CLOCK_TIMER, ATTR_ENABLED, 0);
  EXPECT_FALSE(acq->Timer(PANEL_CLOCK_TIMER)->isActive());
  SetCtrlAttribute(panelHandle, PANEL_CLOCK_TIMER, ATTR_ENABLED, 1);
  EXPECT_TRUE(acq->Timer(PANEL_CLOCK_TIMER)->isActive());
}

TEST_F(QtBackendTest, SecondaryPanelsOpenOverAndCloseLikeTheirButtons) {
  // The program's own Open_Monte_Carlo and M_C_End_Program.
  Widget<QAbstractButton>(panelHandle, PANEL_OPEN_MONTE_CARLO)->click();
  gui::PanelWindow* mc = backend->Window(mcPanelHandle);
  EXPECT_TRUE(mc->isVisible());
  EXPECT_TRUE(mc->isEnabled());
  EXPECT_FALSE(acq->isEnabled());
  // DimFlag follows the secondary panel: 1 while it is over the dimmed acquisition panel, 0 once
  // it has closed.
  EXPECT_EQ(DimFlag, 1);
  // Closing the dimmed acquisition window does nothing while a panel is over it.
  acq->close();
  EXPECT_TRUE(acq->isVisible());
  mc->close();  // the window's close box acts as its Close button
  EXPECT_FALSE(mc->isVisible());
  EXPECT_TRUE(acq->isEnabled());
  EXPECT_EQ(DimFlag, 0);

  Widget<QAbstractButton>(panelHandle, PANEL_OPEN_RESULTS)->click();
  EXPECT_TRUE(backend->Window(resPanelHandle)->isVisible());
  backend->Window(resPanelHandle)->close();
  EXPECT_FALSE(backend->Window(resPanelHandle)->isVisible());

  // Closing the acquisition window is the Quit button: the loop ends with 0.
  acq->close();
  // The window is closed before the loop starts, so the quit request has to be kept until
  // RunEventLoop is called; otherwise this call would not return.
  EXPECT_EQ(backend->RunEventLoop(), 0);
}

TEST_F(QtBackendTest, CalibrationTableEntriesCommitThroughTheRunTime) {
  DisplayPanel(mcPanelHandle);
  auto* table = Widget<QTableWidget>(mcPanelHandle, MCPANEL_DETECTOR_TABLE);
  ASSERT_NE(table, nullptr);
  // Setting the item's text raises the same change signal as finishing an edit. Row 0, column 4
  // here is MakePoint(5, 1) in the run-time, and the accepted 21.5 is written back to the cell
  // with three decimals.
  table->item(0, 4)->setText("21.5");  // x (cm) of detector 1, as an operator's entry
  double x = 0;
  GetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(5, 1), &x);
  EXPECT_DOUBLE_EQ(x, 21.5);
  EXPECT_EQ(table->item(0, 4)->text(), "21.500");

  table->item(0, 4)->setText("twenty");  // refused: the model value stays and shows again
  GetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(5, 1), &x);
  EXPECT_DOUBLE_EQ(x, 21.5);
  EXPECT_EQ(table->item(0, 4)->text(), "21.500");

  // The live table is an indicator.
  auto* live = Widget<QTableWidget>(panelHandle, PANEL_TABLE);
  EXPECT_FALSE(live->item(0, 0)->flags() & Qt::ItemIsEditable);
}

TEST_F(QtBackendTest, GraphViewFollowsItsComponentFromAnyThread) {
  CAObjHandle graph = 0;
  ASSERT_EQ(GetObjHandleFromActiveXCtrl(panelHandle, PANEL_GRAPH3D, &graph), 0);
  auto* view = dynamic_cast<gui::GraphView*>(acq->View(PANEL_GRAPH3D));
  ASSERT_NE(view, nullptr);

  // Positions go in as metres and are shown in centimetres: 0.1 becomes 10.0 and 0.2 becomes 20.0.
  // Plotted from the interface thread, the point is there without waiting.
  display::PlotPositionMetres(graph, 0.1, -0.05, 0.2);
  ASSERT_EQ(view->shown_points().size(), 1u);
  EXPECT_DOUBLE_EQ(view->shown_points()[0].x, 10.0);
  EXPECT_DOUBLE_EQ(view->shown_points()[0].z, 20.0);

  // Points plotted by a worker arrive on the interface thread.
  QThread* worker = QThread::create([graph] {
    for (int i = 0; i < 50; ++i) display::PlotPositionMetres(graph, 0.01 * i, 0, 0.1);
  });
  worker->start();
  // This blocks the interface thread until all 50 points are plotted, so plotting must not wait
  // for that thread or both would hang. The points show up once qWaitFor runs the event loop: 1
  // from before plus 50 makes 51.
  worker->wait();
  delete worker;
  EXPECT_TRUE(QTest::qWaitFor([view] { return view->shown_points().size() == 51; }, 5000));

  CW3DGraphLib__DCWGraph3DClearData(graph, nullptr);
  EXPECT_TRUE(view->shown_points().empty());
}

TEST_F(QtBackendTest, LongTaskRunsOffTheInterfaceThreadReportsAndCanBeCancelled) {
  // Starts true so that only a task body that really ran on another thread can make it false. It
  // and steps are atomic because the worker writes them while the test reads; the plain flags are
  // written by the completion function, which must run on the interface thread.
  std::atomic<bool> on_ui_thread{true};
  bool done = false;
  bool done_on_ui_thread = false;
  std::atomic<int> steps{0};
  platform::RunLongTask(
      "Test task",
      [&](platform::TaskProgress& progress) {
        on_ui_thread = QThread::currentThread() == qApp->thread();
        // A million steps of at least 100 microseconds each take 100 seconds or more, far beyond
        // the 5-second waits, so only cancelling can end the task in time.
        while (!progress.Cancelled() && steps < 1000000) {
          progress.Report(steps / 1e6, "working");
          ++steps;
          QThread::usleep(100);
        }
      },
      [&] {
        done = true;
        done_on_ui_thread = QThread::currentThread() == qApp->thread();
        // Controls are written in `done`, on the interface thread (the thread rule).
        SetCtrlVal(panelHandle, PANEL_HV, 1234);
      });
  // The task counts as running as soon as RunLongTask returns, before the event loop has turned.
  EXPECT_EQ(backend->RunningTasks(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return steps > 10; }, 5000));
  // The progress box's Cancel button.
  QList<QProgressDialog*> boxes;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QProgressDialog*>(w); box && box->isVisible()) boxes << box;
  ASSERT_EQ(boxes.size(), 1);
  auto* cancel = boxes.front()->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  // The completion function runs after a cancelled task too, so it cannot take its being called as
  // a sign that the work was finished.
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  EXPECT_FALSE(on_ui_thread);
  EXPECT_TRUE(done_on_ui_thread);
  EXPECT_LT(steps, 1000000);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Widget<QSpinBox>(panelHandle, PANEL_HV)->value() == 1234; }, 5000));
  EXPECT_EQ(backend->RunningTasks(), 0);
}

}  // namespace
