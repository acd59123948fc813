// The calibration panel's tables by named column: each name is the label the
// panel description gives that column, the station's setup is read through
// them, and a cell that cannot be read is an error naming it.

#include "acquisition/calibration_cells.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/station_fixture.h"
#include "app/calibration_tables.h"
#include "platform/uir_loader.h"
#include "util/default_setup.h"
#include "util/error.h"

namespace {

using acquisition::CalibrationColumn;

const CalibrationColumn* const kColumns[] = {
    &acquisition::kDetectorSerial,   &acquisition::kDetectorEa0,
    &acquisition::kDetectorEa1,      &acquisition::kDetectorEa2,
    &acquisition::kDetectorX,        &acquisition::kDetectorY,
    &acquisition::kDetectorZ,        &acquisition::kResponseSerial,
    &acquisition::kResponseDeadTime, &acquisition::kResponseAttenuation,
};

TEST(CalibrationCells, EveryNamedColumnIsTheDescriptionsColumnOfThatLabel) {
  const auto panels = platform::ReadPanelDescription(std::string(RPT_PANELS_DIR) + "/Zelk 01.uir");
  const platform::Panel* mc = nullptr;
  for (const auto& p : panels) {
    if (p.resource == MCPANEL) mc = &p;
  }
  ASSERT_NE(mc, nullptr);
  for (const CalibrationColumn* c : kColumns) {
    SCOPED_TRACE(c->name);
    const auto control = mc->controls.find(c->table);
    ASSERT_NE(control, mc->controls.end());
    ASSERT_LE(c->column, static_cast<int>(control->second.columns.size()));
    EXPECT_EQ(control->second.columns[c->column - 1].label, c->name);
    EXPECT_EQ(control->second.rows, 12);
  }
}

class CalibrationCellsStation : public rpt_test::StationTest {};

TEST_F(CalibrationCellsStation, TheSetupIsReadColumnByColumnFromTheTables) {
  // Distinct numbers in every cell, written through the named columns.
  for (int n = 1; n <= 12; ++n) {
    for (int k = 1; k < 10; ++k) {
      if (k == 7) continue;  // the response table's serial number is text
      ASSERT_EQ(acquisition::WriteCalibrationCell(*kColumns[k], n, 100.0 * n + k), 0);
    }
  }
  const rpt::CalibrationSetup setup = app::CalibrationTables();
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    const rpt::DetectorSetup& d = setup[n - 1];
    EXPECT_EQ(d.ea0, 100.0 * n + 1);
    EXPECT_EQ(d.ea1, 100.0 * n + 2);
    EXPECT_EQ(d.ea2, 100.0 * n + 3);
    EXPECT_EQ(d.x_cm, 100.0 * n + 4);
    EXPECT_EQ(d.y_cm, 100.0 * n + 5);
    EXPECT_EQ(d.z_cm, 100.0 * n + 6);
    EXPECT_EQ(d.dead_time_s, 100.0 * n + 8);
    EXPECT_EQ(d.mu_per_m, 100.0 * n + 9);
  }
}

TEST_F(CalibrationCellsStation, ACellThatCannotBeReadIsAnErrorNamingIt) {
  struct Case {
    const CalibrationColumn& column;
    int row;
    const char* message;
  };
  const Case cases[] = {
      {acquisition::kDetectorX, 13,
       "calibration panel, detector table, row 13, x (cm): the cell cannot be read"},
      {acquisition::kResponseDeadTime, 0,
       "calibration panel, response table, row 0, Dead time (s): the cell cannot be read"},
      // A text cell holds no number.
      {acquisition::kDetectorSerial, 1,
       "calibration panel, detector table, row 1, Serial number: the cell cannot be read"},
  };
  for (const Case& c : cases) {
    try {
      acquisition::ReadCalibrationCell(c.column, c.row);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const rpt::Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
