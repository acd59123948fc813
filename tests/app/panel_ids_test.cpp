// The control numbers exist twice: in panels/panel_ids.h, which the program
// addresses controls by, and in "Zelk 01.uir", which the panels are built
// from. This test ties the two together: every constant of the header names a
// control of the description with the same number, the kind of value the
// glue reads from it and the callback the glue expects it to call. Swapping
// two numbers in either file fails here.

#include "panels/panel_ids.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "platform/panel_model.h"
#include "platform/uir_loader.h"
#include "util/default_setup.h"

namespace {

using platform::ControlKind;

struct Expected {
  // Filled from the compiled constant itself, not from a number typed into the table a second
  // time.
  int number;            // the header's value
  const char* constant;  // its name, as the description spells it
  ControlKind kind;
  // Compared as it stands with the control's callback name, so "" demands that the description
  // names no callback for that control.
  const char* callback;  // "" for none
};

// The one argument gives both the number and, through #name, the spelling, so a row cannot pair a
// number with another constant's name. CTRL(PANEL_HV, kNumericInt, "") becomes { PANEL_HV,
// "PANEL_HV", ControlKind::kNumericInt, "" }. A constant renamed or removed in the header stops
// the compilation here.
#define CTRL(name, kind, callback) \
  { name, #name, ControlKind::kind, callback }

// The order of the rows is free, since the tests look controls up by name and collect them in a
// map. The three panel constants are not controls and have no row here.
const Expected kControls[] = {
    // Acquisition panel.
    CTRL(PANEL_DET01, kBinarySwitch, "ONOFF_Zelk01"),
    CTRL(PANEL_DET02, kBinarySwitch, "ONOFF_Zelk02"),
    CTRL(PANEL_DET03, kBinarySwitch, "ONOFF_Zelk03"),
    CTRL(PANEL_DET04, kBinarySwitch, "ONOFF_Zelk04"),
    CTRL(PANEL_DET05, kBinarySwitch, "ONOFF_Zelk05"),
    CTRL(PANEL_DET06, kBinarySwitch, "ONOFF_Zelk06"),
    CTRL(PANEL_DET07, kBinarySwitch, "ONOFF_Zelk07"),
    CTRL(PANEL_DET08, kBinarySwitch, "ONOFF_Zelk08"),
    CTRL(PANEL_DET09, kBinarySwitch, "ONOFF_Zelk09"),
    CTRL(PANEL_DET10, kBinarySwitch, "ONOFF_Zelk10"),
    CTRL(PANEL_DET11, kBinarySwitch, "ONOFF_Zelk11"),
    CTRL(PANEL_DET12, kBinarySwitch, "ONOFF_Zelk12"),
    CTRL(PANEL_HV, kNumericInt, ""),
    CTRL(PANEL_LLD, kNumericInt, ""),
    CTRL(PANEL_ULD, kNumericInt, ""),
    CTRL(PANEL_READINGS, kBinarySwitch, "ONOFF_Readings"),
    CTRL(PANEL_TYPE_READINGS, kBinarySwitch, "ONOFF_Type_of_Readings"),
    CTRL(PANEL_MINMAX, kBinarySwitch, "ONOFF_MinMax"),
    CTRL(PANEL_SAVEFILE, kBinarySwitch, "ONOFF_SaveFile"),
    CTRL(PANEL_START_SAMPLING, kCommandButton, "Start_Sampling"),
    CTRL(PANEL_QUIT, kCommandButton, "End_Program"),
    CTRL(PANEL_OPEN_MONTE_CARLO, kCommandButton, "Open_Monte_Carlo"),
    CTRL(PANEL_OPEN_RESULTS, kCommandButton, "Open_Results"),
    CTRL(PANEL_RPTTEST, kBinarySwitch, ""),
    CTRL(PANEL_RPTMET, kBinarySwitch, "Montecarlo_CARPT"),
    CTRL(PANEL_GRAPH, kToggleButton, "Toggle_Button_Graph"),
    CTRL(PANEL_SAMPLING_NOTE, kTextMessage, ""),
    CTRL(PANEL_SAMPLING_TIME, kNumericDouble, "SetPoint_SamplingTime"),
    CTRL(PANEL_EVENTS, kNumericInt, ""),
    CTRL(PANEL_SLEEP, kNumericInt, ""),
    CTRL(PANEL_EVENT_TIMER, kTimer, "Event_Timer"),
    CTRL(PANEL_OPEN_FILE, kCommandButton, "Open_File"),
    CTRL(PANEL_GRAPH3D, kActiveX, ""),
    CTRL(PANEL_MCB, kActiveX, ""),
    CTRL(PANEL_ELAPSED_TIME, kString, ""),
    CTRL(PANEL_END_TIME, kString, ""),
    CTRL(PANEL_START_TIME, kString, ""),
    CTRL(PANEL_CLOCK, kString, ""),
    CTRL(PANEL_TABLE, kTable, ""),
    CTRL(PANEL_EVENT_COUNTER, kNumericInt, ""),
    CTRL(PANEL_TRACER_Z, kNumericDouble, ""),
    CTRL(PANEL_TRACER_Y, kNumericDouble, ""),
    CTRL(PANEL_TRACER_X, kNumericDouble, ""),
    CTRL(PANEL_SAMPLING_TIME_SHOWN, kNumericDouble, ""),
    CTRL(PANEL_CLOCK_TIMER, kTimer, "Clock_Time"),
    CTRL(PANEL_ALL_ON_NOTE, kTextMessage, ""),
    // Calibration panel.
    CTRL(MCPANEL_GENERATE_GRID, kCommandButton, "Generate_Coordinates"),
    CTRL(MCPANEL_OPEN_GRID, kCommandButton, "Open_File_G_C"),
    CTRL(MCPANEL_SIMULATE, kCommandButton, "Simulation_Counts"),
    CTRL(MCPANEL_OPEN_SIM, kCommandButton, "Open_File_S_C"),
    CTRL(MCPANEL_REAL_RC, kCommandButton, "Real_Relative_Counts"),
    CTRL(MCPANEL_OPEN_REAL_RC, kCommandButton, "Open_File_R_C"),
    CTRL(MCPANEL_SIM_RC, kCommandButton, "Sim_Relative_Counts"),
    CTRL(MCPANEL_OPEN_SIM_RC, kCommandButton, "Open_File_S_R_C"),
    CTRL(MCPANEL_RECONSTRUCT, kCommandButton, "Generate_Coordinates_RPT"),
    CTRL(MCPANEL_OPEN_RPT, kCommandButton, "Open_File_RPT"),
    CTRL(MCPANEL_QUIT, kCommandButton, "M_C_End_Program"),
    CTRL(MCPANEL_RESPONSE_TABLE, kTable, ""),
    CTRL(MCPANEL_DETECTOR_TABLE, kTable, ""),
    CTRL(MCPANEL_COUNT_THRESHOLD, kNumericDouble, ""),
    CTRL(MCPANEL_WEIGHT_EXPONENT, kNumericDouble, ""),
    CTRL(MCPANEL_WEIGHT_FACTOR, kNumericDouble, ""),
    CTRL(MCPANEL_COUNT_TIME, kNumericDouble, ""),
    CTRL(MCPANEL_SOURCE_ACTIVITY, kNumericDouble, ""),
    CTRL(MCPANEL_SAVE_SETUP, kCommandButton, "Save_Setup"),
    CTRL(MCPANEL_LOAD_SETUP, kCommandButton, "Load_Setup"),
    CTRL(MCPANEL_RC_STATUS, kTextMessage, ""),
    CTRL(MCPANEL_RPT_STATUS, kTextMessage, ""),
    CTRL(MCPANEL_SIM_STATUS, kTextMessage, ""),
    CTRL(MCPANEL_GRAPH3D, kActiveX, ""),
    CTRL(MCPANEL_TRAJECTORY_VIEWER, kCommandButton, "Show_Trajectory_Viewer"),
    CTRL(MCPANEL_HISTORIES, kNumericInt, ""),
    CTRL(MCPANEL_PHOTON_MODEL, kBinarySwitch, ""),
    CTRL(MCPANEL_LAST_SIMULATION, kTextMessage, ""),
    // Results panel.
    CTRL(RESPANEL_VEL_MIN, kNumericDouble, ""),
    CTRL(RESPANEL_VEL_MAX, kNumericDouble, ""),
    CTRL(RESPANEL_MIN_COUNT, kNumericInt, ""),
    CTRL(RESPANEL_Y_MIN, kNumericDouble, ""),
    CTRL(RESPANEL_Y_MAX, kNumericDouble, ""),
    CTRL(RESPANEL_X_MIN, kNumericDouble, ""),
    CTRL(RESPANEL_X_MAX, kNumericDouble, ""),
    CTRL(RESPANEL_Z_MIN, kNumericDouble, ""),
    CTRL(RESPANEL_Z_MAX, kNumericDouble, ""),
    CTRL(RESPANEL_ANALYZE, kCommandButton, "Analyze_Results"),
    CTRL(RESPANEL_OPEN_RESULT, kCommandButton, "Open_File_Result"),
    CTRL(RESPANEL_QUIT, kCommandButton, "R_End_Program"),
    CTRL(RESPANEL_STATUS, kTextMessage, ""),
    CTRL(RESPANEL_RESULTS_VIEWER, kCommandButton, "Show_Results_Viewer"),
    CTRL(RESPANEL_FLOW_FIELDS, kCommandButton, "Flow_Fields"),
    // Operator comfort: the fast run's Stop, the method ring, the summaries.
    CTRL(PANEL_STOP_SAMPLING, kCommandButton, "Stop_Sampling"),
    CTRL(MCPANEL_RPTMET, kRing, "Method_Ring"),
    CTRL(PANEL_SUMMARY, kTextMessage, ""),
    CTRL(MCPANEL_SUMMARY, kTextMessage, ""),
    CTRL(RESPANEL_SUMMARY, kTextMessage, ""),
    // The likelihood method: its note and sigma online, the fitted CARPT curves.
    CTRL(PANEL_METHOD_NOTE, kTextMessage, ""),
    CTRL(PANEL_TRACER_SIGMA, kString, ""),
    CTRL(MCPANEL_FIT_CURVES, kCommandButton, "Fit_Curves"),
    CTRL(PANEL_RESTORE_DEFAULTS, kCommandButton, "Restore_Defaults"),
    // Tuning from known positions and the whole-trajectory fit.
    CTRL(MCPANEL_TUNE, kCommandButton, "Tune_From_Positions"),
    CTRL(MCPANEL_FIT_TRAJECTORY, kBinarySwitch, ""),
};

#undef CTRL

// RPT_PANELS_DIR has to be defined as a string when this file is compiled. It must be the folder
// holding both the description and the header, as both are read from there as text.
std::string PanelsDir() { return RPT_PANELS_DIR; }

// constant -> (panel constant, control); panels by their constant name.
struct Description {
  std::map<std::string, int> panels;
  // Keyed by the control's constant over all panels together, so these names have to be unique
  // across the whole description: a second control with the same constant would replace the first.
  std::map<std::string, std::pair<std::string, platform::Control>> controls;
};

Description LoadDescription() {
  Description d;
  for (const platform::Panel& p : platform::ReadPanelDescription(PanelsDir() + "/Zelk 01.uir")) {
    d.panels[p.constant] = p.resource;
    // The id that keys the panel's own map is dropped, because the control carries its number in
    // c.id and that is what the tests compare. The control is copied, so the description stays
    // usable after the loop over the panels.
    for (const auto& [id, c] : p.controls) d.controls[c.constant] = {p.constant, c};
  }
  return d;
}

// The "inline constexpr int NAME = N;" lines of the header, as written.
std::map<std::string, int> HeaderConstants() {
  // If the header cannot be opened the text stays empty and so does the map. The comparison with
  // the covered constants then fails, so a wrong folder cannot pass unnoticed.
  std::ifstream in(PanelsDir() + "/panel_ids.h");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  // Group 1 is the name and group 2 a decimal number with an optional minus: "inline constexpr int
  // NAME = 13;" gives NAME and 13. A constant written as an expression or in hexadecimal does not
  // match, would be missing from the map and would fail the coverage test, so the header has to
  // keep to plain decimal numbers.
  const std::regex line(R"(inline\s+constexpr\s+int\s+(\w+)\s*=\s*(-?\d+)\s*;)");
  std::map<std::string, int> constants;
  // The iterator refers to both the text and the regex while it runs, which is why each is a named
  // local and not a temporary.
  for (auto it = std::sregex_iterator(s.begin(), s.end(), line); it != std::sregex_iterator();
       ++it) {
    // A name found twice keeps the later number.
    constants[(*it)[1]] = std::stoi((*it)[2]);
  }
  return constants;
}

TEST(PanelIds, EveryConstantNamesItsControlWithItsNumberKindAndCallback) {
  const Description d = LoadDescription();
  // at() throws if the description lacks the panel, which ends the test as a failure.
  EXPECT_EQ(d.panels.at("PANEL"), PANEL);
  EXPECT_EQ(d.panels.at("MCPANEL"), MCPANEL);
  EXPECT_EQ(d.panels.at("RESPANEL"), RESPANEL);
  for (const Expected& e : kControls) {
    SCOPED_TRACE(e.constant);
    // find() instead of at(), so that a missing control is reported with its name from the trace.
    // The ASSERT also keeps the lines below from using the end iterator.
    const auto it = d.controls.find(e.constant);
    ASSERT_NE(it, d.controls.end()) << "not in the description";
    const std::string prefix = it->second.first + "_";
    // rfind with position 0 tests only the start of the string. "MCPANEL_TUNE" contains "PANEL_"
    // at position 2, yet it gives npos for that prefix, so a calibration control listed on the
    // acquisition panel is caught.
    EXPECT_EQ(std::string(e.constant).rfind(prefix, 0), 0u) << "on panel " << it->second.first;
    const platform::Control& c = it->second.second;
    // For some controls this check alone catches a swap: PANEL_HV and PANEL_LLD have the same kind
    // and no callback, so exchanging their numbers shows only here.
    EXPECT_EQ(c.id, e.number);
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.callback_name, e.callback);
  }
}

TEST(PanelIds, TheTableAboveCoversEveryConstantOfTheHeader) {
  // A constant added to the header must be added to kControls (and so to the
  // description) too; the values parsed here are the ones the compiler saw.
  std::map<std::string, int> covered;
  for (const Expected& e : kControls) covered[e.constant] = e.number;
  // The header also defines the panels' own numbers, which have no row in kControls, so they are
  // added by hand. A new panel needs a line here as well.
  covered["PANEL"] = PANEL;
  covered["MCPANEL"] = MCPANEL;
  covered["RESPANEL"] = RESPANEL;
  // Comparing whole maps works in both directions: it fails for a header constant without a row,
  // for a row whose constant was not parsed and for a number that differs between the two.
  EXPECT_EQ(HeaderConstants(), covered);
}

// The calibration panel's tables start with the station's default setup.
TEST(DefaultSetup, IsWhatTheDescriptionsTablesStartWith) {
  const Description d = LoadDescription();
  // References into d, which has to outlive them.
  const platform::Control& detectors = d.controls.at("MCPANEL_DETECTOR_TABLE").second;
  const platform::Control& response = d.controls.at("MCPANEL_RESPONSE_TABLE").second;
  // Rows and columns are counted from 1 as on the panel, while the cells are stored from 0:
  // cell(detectors, 1, 2) reads cells[0][1]. A missing row or column, or a cell that does not hold
  // a double, throws and so fails the test.
  auto cell = [](const platform::Control& t, int row, int column) {
    return std::get<double>(t.cells.at(row - 1).at(column - 1).value);
  };
  const rpt::CalibrationSetup setup = rpt::DefaultCalibrationSetup();
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE("detector " + std::to_string(n));
    // Detector n is entry n - 1 of the setup and row n of both tables.
    const rpt::DetectorSetup& s = setup[n - 1];
    // Columns 2 to 7 of this table hold the setup's fields in this order, and column 1 is not
    // compared. The comparison is exact, so changing a default in the code means changing the same
    // cell of the description, and the other way round.
    EXPECT_EQ(cell(detectors, n, 2), s.ea0);
    EXPECT_EQ(cell(detectors, n, 3), s.ea1);
    EXPECT_EQ(cell(detectors, n, 4), s.ea2);
    EXPECT_EQ(cell(detectors, n, 5), s.x_cm);
    EXPECT_EQ(cell(detectors, n, 6), s.y_cm);
    EXPECT_EQ(cell(detectors, n, 7), s.z_cm);
    // These two fields of the same detector come from the second table, so a default setup is
    // spread over two controls.
    EXPECT_EQ(cell(response, n, 2), s.dead_time_s);
    EXPECT_EQ(cell(response, n, 3), s.mu_per_m);
  }
  // The activity is no field of the detector setup but a constant of its own, and its counterpart
  // is the start value of a single numeric control.
  EXPECT_EQ(std::get<double>(d.controls.at("MCPANEL_SOURCE_ACTIVITY").second.value),
            rpt::kDefaultActivityUci);
}

}  // namespace
