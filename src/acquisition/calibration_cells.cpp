/*
 * Reads and writes single cells of the calibration tables; a failed read throws, while a failed
 * write is only reported in the returned status, which the caller has to look at.
 */
#include "acquisition/calibration_cells.h"

#include "acquisition/run_state.h"
#include "platform/userint.h"
#include "util/error.h"

namespace acquisition {

double ReadCalibrationCell(const CalibrationColumn& c, int detector) {
  double value = 0;
  // The point takes the column first, then the row: kDetectorX for detector 3 is column 5, row 3.
  if (GetTableCellVal(mcPanelHandle, c.table, MakePoint(c.column, detector), &value) < 0) {
    const char* table = c.table == MCPANEL_DETECTOR_TABLE ? "detector table" : "response table";
    throw rpt::Error(std::string("calibration panel, ") + table + ", row " +
                     std::to_string(detector) + ", " + c.name + ": the cell cannot be read");
  }
  return value;
}

int WriteCalibrationCell(const CalibrationColumn& c, int detector, double value) {
  return SetTableCellVal(mcPanelHandle, c.table, MakePoint(c.column, detector), value);
}

int WriteCalibrationCell(const CalibrationColumn& c, int detector, const std::string& text) {
  return SetTableCellVal(mcPanelHandle, c.table, MakePoint(c.column, detector), text);
}

}  // namespace acquisition
