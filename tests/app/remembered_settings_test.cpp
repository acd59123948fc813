// Settings the operator typed come back after a restart of the station, only
// those are stored, "Restore defaults" brings the description's values back,
// and a stale or hand-edited store never reaches a control.

#include "app/remembered_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/station_fixture.h"
#include "app/callbacks.h"
#include "app/settings_store.h"

namespace {

using platform::Value;

// Operator input is simulated on the station's controls while an in-memory store is attached, and
// the tests check what the store holds and what the controls show. Typed values go from the
// controls into the store; a restart sends them the other way, from the store into freshly built
// controls. The store belongs to the fixture, so it outlives the station that Restart throws away.
// Tests that compare against the description's values read them before typing anything.
class RememberedSettings : public rpt_test::StationTest {
 protected:
  // The station is set up first so that its controls exist when the store is attached. The store
  // is still empty here, so the controls keep the description's values.
  void SetUp() override {
    StationTest::SetUp();
    app::AttachSettings(store);
  }
  void TearDown() override {
    app::DetachSettings();
    StationTest::TearDown();
  }

  // What a restart of the station does with the same store.
  app::AppliedSettings Restart() {
    // Detached first, so the store is not attached while the old controls go away. The runtime
    // reset comes before the backend is installed again, and both before StartStation. Attaching
    // last hands the stored values to the new controls.
    app::DetachSettings();
    app::ResetRunState();
    platform::ResetRuntime();
    platform::SetBackend(&backend);
    EXPECT_EQ(app::StartStation(), 0);
    return app::AttachSettings(store);
  }

  // Sorted so that a comparison does not depend on the order in which the store lists its keys.
  std::vector<std::string> SortedKeys() const {
    std::vector<std::string> keys = store.Keys();
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  static double Double(int panel, int control) {
    double v = -1;
    GetCtrlVal(panel, control, &v);
    return v;
  }
  static int Int(int panel, int control) {
    int v = -1;
    GetCtrlVal(panel, control, &v);
    return v;
  }
  // MakePoint takes the column before the row, while a store key names the row first: cell (2, 3)
  // is stored under ".../3/2".
  static double CellDouble(int panel, int control, int column, int row) {
    double v = -1;
    GetTableCellVal(panel, control, MakePoint(column, row), &v);
    return v;
  }
  // Reads the timer itself and not the sampling time control, so a test can tell whether the
  // setting really reached the timer.
  static double TimerInterval() {
    double v = -1;
    GetCtrlAttribute(panelHandle, PANEL_EVENT_TIMER, ATTR_INTERVAL, &v);
    return v;
  }

  // Five settings over all three panels: a whole number, three fractions and one table cell. An
  // ASSERT that fails here leaves only this helper, not the calling test.
  void TypeSomeSettings() {
    ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_HV, Value{1200}));
    ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_SAMPLING_TIME, Value{2.5}));
    ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_COUNT_TIME, Value{0.1}));
    ASSERT_TRUE(platform::OperateControl(resPanelHandle, RESPANEL_VEL_MAX, Value{2.75}));
    ASSERT_TRUE(platform::OperateTableCell(mcPanelHandle, MCPANEL_RESPONSE_TABLE, MakePoint(2, 3),
                                           Value{2.5e-6}));
  }

  app::MemorySettingsStore store;
};

TEST_F(RememberedSettings, TypedValuesSurviveARestartAndNothingElseIsStored) {
  // Neither of these two is typed by the operator, so both must read the same after the restart.
  const int uld = Int(panelHandle, PANEL_ULD);
  const double attenuation = CellDouble(mcPanelHandle, MCPANEL_RESPONSE_TABLE, 3, 3);
  TypeSomeSettings();
  // Typed back to the description's value: forgotten again. Switches and
  // program-written values are never settings.
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_LLD, Value{70}));
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_LLD, Value{50}));
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_DET01, Value{1}));
  // Written the way the program does it, not through OperateControl: the key must not appear
  // below, and the restart brings the old value back.
  SetCtrlVal(panelHandle, PANEL_ULD, 5000);
  // One key per typed setting, in sorted order. The table cell typed at column 2, row 3 ends in
  // "/3/2".
  EXPECT_EQ(SortedKeys(),
            (std::vector<std::string>{"MCPANEL/MCPANEL_COUNT_TIME",
                                      "MCPANEL/MCPANEL_RESPONSE_TABLE/3/2", "PANEL/PANEL_HV",
                                      "PANEL/PANEL_SAMPLING_TIME", "RESPANEL/RESPANEL_VEL_MAX"}));

  const app::AppliedSettings applied = Restart();
  EXPECT_EQ(applied.applied, 5);
  EXPECT_TRUE(applied.ignored.empty());
  EXPECT_EQ(Int(panelHandle, PANEL_HV), 1200);
  EXPECT_EQ(Double(panelHandle, PANEL_SAMPLING_TIME), 2.5);
  EXPECT_EQ(TimerInterval(), 2.5);  // the sampling timer follows its setting
  EXPECT_EQ(Double(mcPanelHandle, MCPANEL_COUNT_TIME), 0.1);  // exact, not rounded for show
  EXPECT_EQ(Double(resPanelHandle, RESPANEL_VEL_MAX), 2.75);
  EXPECT_EQ(CellDouble(mcPanelHandle, MCPANEL_RESPONSE_TABLE, 2, 3), 2.5e-6);
  // The neighbour in the same row as the stored cell: applying column 2 must leave column 3 alone.
  EXPECT_EQ(CellDouble(mcPanelHandle, MCPANEL_RESPONSE_TABLE, 3, 3), attenuation);
  EXPECT_EQ(Int(panelHandle, PANEL_ULD), uld);
  EXPECT_EQ(Int(panelHandle, PANEL_DET01), 0);
}

TEST_F(RememberedSettings, RestoreDefaultsBringsBackTheDescriptionsValues) {
  const int hv = Int(panelHandle, PANEL_HV);
  const double sampling = Double(panelHandle, PANEL_SAMPLING_TIME);
  const double dead_time = CellDouble(mcPanelHandle, MCPANEL_RESPONSE_TABLE, 2, 3);
  TypeSomeSettings();
  // A key that belongs to no control. It makes six keys with the five typed ones, and restoring
  // must remove it too.
  store.Set("windows/PANEL", "placement");

  // Refused while readings are on: they lock the sampling time.
  for (int detector = PANEL_DET01; detector <= PANEL_DET12; ++detector)
    ASSERT_TRUE(platform::OperateControl(panelHandle, detector, Value{1}));
  platform::TickTimer(panelHandle, PANEL_CLOCK_TIMER);
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_READINGS, Value{1}));
  // The press itself is accepted; the refusal shows as one message, with the typed values and all
  // six keys still in place.
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_RESTORE_DEFAULTS));
  ASSERT_EQ(backend.messages.size(), 1u);
  EXPECT_EQ(Int(panelHandle, PANEL_HV), 1200);
  EXPECT_EQ(store.Keys().size(), 6u);
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_READINGS, Value{0}));
  backend.messages.clear();

  // The operator may say no.
  backend.confirm_answers = {false};
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_RESTORE_DEFAULTS));
  EXPECT_EQ(Int(panelHandle, PANEL_HV), 1200);

  // The one queued "no" was used up by the press before, so this time the restore goes through.
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_RESTORE_DEFAULTS));
  EXPECT_TRUE(backend.messages.empty());
  EXPECT_EQ(Int(panelHandle, PANEL_HV), hv);
  EXPECT_EQ(Double(panelHandle, PANEL_SAMPLING_TIME), sampling);
  EXPECT_EQ(TimerInterval(), sampling);
  EXPECT_EQ(CellDouble(mcPanelHandle, MCPANEL_RESPONSE_TABLE, 2, 3), dead_time);
  // Restoring empties the store, the "windows/PANEL" key included, and does not put the restored
  // values in as settings.
  EXPECT_TRUE(store.Keys().empty());

  // Still remembering afterwards.
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_HV, Value{900}));
  EXPECT_EQ(store.Get("PANEL/PANEL_HV"), "900");
}

TEST_F(RememberedSettings, AStaleOrHandEditedValueIsIgnoredAndTheDescriptionsStays) {
  const int hv = Int(panelHandle, PANEL_HV);
  const double sampling = Double(panelHandle, PANEL_SAMPLING_TIME);
  const double count_time = Double(mcPanelHandle, MCPANEL_COUNT_TIME);
  const double ea0 = CellDouble(mcPanelHandle, MCPANEL_DETECTOR_TABLE, 2, 2);
  // Each entry is bad for a different reason. The expected number of ignored keys is taken from
  // the size of this table, so a new entry must be one that gets reported.
  const struct {
    const char* key;
    const char* text;
  } bad[] = {
      {"PANEL/PANEL_HV", "12.5"},                       // not whole
      {"PANEL/PANEL_SAMPLING_TIME", "99999"},           // outside its range
      {"MCPANEL/MCPANEL_COUNT_TIME", "1,5"},            // decimal comma
      {"RESPANEL/RESPANEL_VEL_MIN", "nan"},             // not finite
      {"MCPANEL/MCPANEL_DETECTOR_TABLE/2/5", "twenty"}  // spoils its whole row
  };
  for (const auto& b : bad) store.Set(b.key, b.text);
  // Row 2, column 2. Column 5 of the same row is unreadable above, so this good value is dropped
  // with it and the cell keeps the description's value.
  store.Set("MCPANEL/MCPANEL_DETECTOR_TABLE/2/2", "9.5");   // fine, but in the spoilt row
  store.Set("MCPANEL/MCPANEL_DETECTOR_TABLE/4/2", "7.25");  // fine, another row
  store.Set("PANEL/PANEL_LLD", "70");                       // fine
  store.Set("PANEL/PANEL_NO_SUCH_CONTROL", "1");            // from another version: unused

  const app::AppliedSettings applied = Restart();
  // Nine keys are stored. Two are applied (PANEL_LLD and the cell in row 4), the five bad ones are
  // reported as ignored, and the good cell in the spoilt row and the unknown control count as
  // neither.
  EXPECT_EQ(applied.applied, 2);
  EXPECT_EQ(applied.ignored.size(), std::size(bad));
  EXPECT_EQ(Int(panelHandle, PANEL_HV), hv);
  EXPECT_EQ(Double(panelHandle, PANEL_SAMPLING_TIME), sampling);
  EXPECT_EQ(TimerInterval(), sampling);
  EXPECT_EQ(Double(mcPanelHandle, MCPANEL_COUNT_TIME), count_time);
  EXPECT_EQ(Double(resPanelHandle, RESPANEL_VEL_MIN), -1.0);
  EXPECT_EQ(CellDouble(mcPanelHandle, MCPANEL_DETECTOR_TABLE, 2, 2), ea0);
  EXPECT_EQ(CellDouble(mcPanelHandle, MCPANEL_DETECTOR_TABLE, 2, 4), 7.25);
  EXPECT_EQ(Int(panelHandle, PANEL_LLD), 70);
}

}  // namespace

namespace {

// Restoring must pass over the first column, because its texts come from the station and not from
// the description.
TEST_F(RememberedSettings, RestoreDefaultsLeavesTheSerialNumbersTheStationReadIn) {
  // The first refresh of the live table copies each detector's serial number
  // into the first column of both calibration tables.
  platform::TickTimer(panelHandle, PANEL_CLOCK_TIMER);
  auto serials = [](int table) {
    std::vector<std::string> s;
    for (int row = 1; row <= 12; ++row) {
      std::string text;
      GetTableCellVal(mcPanelHandle, table, MakePoint(1, row), &text);
      s.push_back(text);
    }
    return s;
  };
  for (int table : {MCPANEL_RESPONSE_TABLE, MCPANEL_DETECTOR_TABLE}) {
    SCOPED_TRACE(table);
    const std::vector<std::string> before = serials(table);
    // Without this, two empty columns would compare equal and the check below would prove nothing.
    ASSERT_FALSE(before.front().empty());
    ASSERT_TRUE(app::RestoreDefaults());
    EXPECT_EQ(serials(table), before);
  }
  // A serial number is no setting: typing one stores nothing.
  ASSERT_TRUE(platform::OperateTableCell(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(1, 2),
                                         Value{std::string("999 9999")}));
  EXPECT_TRUE(store.Keys().empty());
}

}  // namespace
