/*
 * Checks the panel run-time from description text to live controls: parsing errors, loading by
 * resource number, typed values and attributes, operator input, timer ticks and path mapping. The
 * run-time and its callback table are global, so the fixture clears both around each of its tests
 * and registers the callback before a panel is loaded. That callback records its calls in two
 * file-level variables, which the input test reads after every action. The parsing and path tests
 * use no fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"
#include "platform/uir_loader.h"
#include "platform/userint.h"
#include "util/error.h"

namespace {

// Shared with the callback, which is a plain function and has no test object to write to.
int fired = 0;
int last_event = 0;
int Counter(int, int, int event, void*, int, int) {
  ++fired;
  last_event = event;
  return 0;
}

std::string Doc(const std::string& controls) {
  return R"({"panels": [{"resource": 1, "controls": [)" + controls + "]}]}";
}

TEST(PanelDescription, RefusesBrokenDescriptionsNamingTheControl) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"unknown kind", Doc(R"({"id": 4, "kind": "slider"})"), "control 4: unknown control kind"},
      {"duplicate number",
       Doc(R"({"id": 4, "kind": "string"}, {"id": 4, "kind": "timer", "interval": 1})"),
       "control 4: number used twice"},
      {"no number", Doc(R"({"kind": "string"})"), "has no number"},
      {"wrong value type", Doc(R"({"id": 5, "kind": "numeric_int", "value": "x"})"),
       "control 5: value must be an integer"},
      {"table without columns", Doc(R"({"id": 6, "kind": "table", "rows": 2})"),
       "control 6: a table needs its columns"},
      {"not json", "{\"panels\": [", "not a panel description"},
  };
  // Every case runs even after one fails, since ADD_FAILURE and EXPECT do not end the test.
  for (const Case& c : cases) {
    try {
      platform::ParsePanelDescription(c.text, "test.uir");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const rpt::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("test.uir", 0), 0u) << e.what();
    }
  }
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetRuntime();
    platform::ClearCallbacks();
    // Must come before LoadPanel, which refuses a description naming a callback that is not
    // registered.
    platform::RegisterCallback("Counter", &Counter);
    platform::SetResourceDirectory(RPT_FIXTURES_DIR "/platform");
    // last_event is not reset; it is read only after fired shows that a new call has set it.
    fired = 0;
  }
  void TearDown() override {
    platform::ResetRuntime();
    platform::ClearCallbacks();
  }
};

TEST_F(RuntimeTest, LoadPanelRefusesAnUnknownCallbackName) {
  EXPECT_LT(LoadPanel(0, "unknown_callback.uir", 1), 0);
  EXPECT_NE(platform::LastLoadError().find("unknown callback \"Nobody\""), std::string::npos)
      << platform::LastLoadError();
  EXPECT_LT(LoadPanel(0, "missing.uir", 1), 0);
  EXPECT_LT(LoadPanel(0, "small.uir", 9), 0);
  // None of the three refused loads may leave a panel behind, whether the callback, the file or
  // the resource was at fault.
  EXPECT_TRUE(platform::PanelHandles().empty());
}

TEST_F(RuntimeTest, ValuesAttributesAndCellsAreTyped) {
  int p = LoadPanel(0, "small.uir", 1);
  ASSERT_GT(p, 0) << platform::LastLoadError();
  int i = 0;
  double d = 0;
  std::string s;
  // Numerics convert between int and double; text does not go into numbers.
  EXPECT_EQ(SetCtrlVal(p, 2, 7.9), 0);
  EXPECT_EQ(GetCtrlVal(p, 2, &i), 0);
  // The fraction is dropped, not rounded: 7.9 reads back as 7.
  EXPECT_EQ(i, 7);
  EXPECT_LT(SetCtrlVal(p, 2, "7"), 0);
  EXPECT_LT(GetCtrlVal(p, 2, &s), 0);
  EXPECT_LT(SetCtrlVal(p, 99, 1), 0);
  // Only one panel is loaded, so the next handle belongs to none.
  EXPECT_LT(SetCtrlVal(p + 1, 2, 1), 0);
  // Table cells keep their column's type and their own colour.
  EXPECT_EQ(SetTableCellVal(p, 3, MakePoint(2, 1), 4), 0);
  // The cell was set with the int 4 but is read as a double, the type its column keeps.
  EXPECT_EQ(GetTableCellVal(p, 3, MakePoint(2, 1), &d), 0);
  EXPECT_EQ(d, 4.0);
  EXPECT_LT(SetTableCellVal(p, 3, MakePoint(3, 1), "1"), 0);
  EXPECT_LT(SetTableCellVal(p, 3, MakePoint(1, 3), "x"), 0);
  EXPECT_EQ(SetTableCellAttribute(p, 3, MakePoint(1, 2), ATTR_TEXT_COLOR, MakeColor(0, 130, 0)), 0);
  // Points are column first and count from 1, while cells is indexed row first from 0, so
  // MakePoint(1, 2) is cells[1][0]. The green part 130 is 0x82, giving 0x008200.
  EXPECT_EQ(platform::FindControl(p, 3)->cells[1][0].text_color, 0x008200);
  // Timer interval is a double attribute.
  EXPECT_EQ(SetCtrlAttribute(p, 4, ATTR_INTERVAL, 0.25), 0);
  EXPECT_EQ(GetCtrlAttribute(p, 4, ATTR_INTERVAL, &d), 0);
  EXPECT_EQ(d, 0.25);
}

TEST_F(RuntimeTest, OperatorInputFiresCommitOnlyOnLiveControlsAndTimersTickWhenEnabled) {
  int p = LoadPanel(0, "small.uir", 1);
  ASSERT_GT(p, 0) << platform::LastLoadError();
  EXPECT_TRUE(platform::OperateControl(p, 2, platform::Value{500}));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(last_event, EVENT_COMMIT);
  int v = 0;
  GetCtrlVal(p, 2, &v);
  EXPECT_EQ(v, 100);  // coerced into the range
  SetCtrlAttribute(p, 2, ATTR_DIMMED, 1);
  EXPECT_FALSE(platform::OperateControl(p, 2, platform::Value{5}));
  // The control is made live again first, so that the next refusal can come only from the dimmed
  // panel.
  SetCtrlAttribute(p, 2, ATTR_DIMMED, 0);
  SetPanelAttribute(p, ATTR_DIMMED, 1);
  EXPECT_FALSE(platform::OperateControl(p, 2, platform::Value{5}));
  // Still the one call from the accepted input; neither refused input reached the callback.
  EXPECT_EQ(fired, 1);

  // The panel is still dimmed here, yet the tick arrives: dimming stops operator input, not
  // timers.
  platform::TickTimer(p, 4);
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(last_event, EVENT_TIMER_TICK);
  SetCtrlAttribute(p, 4, ATTR_ENABLED, 0);
  platform::TickTimer(p, 4);
  EXPECT_EQ(fired, 2);
}

// The drive letter c is matched in either case and with either slash, and the prefix is dropped to
// leave a relative path. Names without a drive, and other drives such as d:, come back unchanged.
TEST(Paths, DrivePrefixMapsToTheWorkingDirectory) {
  EXPECT_EQ(platform::MapPath("c:/RPT1 Counts/Tue_Jul_31_14_05_33_2012.txt"),
            "RPT1 Counts/Tue_Jul_31_14_05_33_2012.txt");
  EXPECT_EQ(platform::MapPath("C:\\RPT3 Results"), "RPT3 Results");
  EXPECT_EQ(platform::MapPath("C:/RPT4 MonteCarloSimCounts/MonteCarloSim.txt"),
            "RPT4 MonteCarloSimCounts/MonteCarloSim.txt");
  EXPECT_EQ(platform::MapPath("GCoordinate.txt"), "GCoordinate.txt");
  EXPECT_EQ(platform::MapPath("d:/x"), "d:/x");
}

}  // namespace
