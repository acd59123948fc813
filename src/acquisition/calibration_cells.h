#pragma once
// The calibration panel's two per-detector tables, addressed by named column:
// the detector table (MCPANEL_DETECTOR_TABLE: serial number, the CARPT
// coefficients Ea0, Ea1, Ea2, the front-face position in centimetres) and the
// response table (MCPANEL_RESPONSE_TABLE: serial number, dead time in seconds,
// contents attenuation per metre). Row n holds detector n (1..12).
//
// A cell that cannot be read is an error, never a made-up 0: ReadCalibrationCell
// throws rpt::Error naming the table, the detector and the column.

#include <string>

#include "panels/panel_ids.h"

namespace acquisition {

struct CalibrationColumn {
  int table;         // control number of the table
  int column;        // from 1
  const char* name;  // the column's label in the panel description
};

inline constexpr CalibrationColumn kDetectorSerial{MCPANEL_DETECTOR_TABLE, 1, "Serial number"};
inline constexpr CalibrationColumn kDetectorEa0{MCPANEL_DETECTOR_TABLE, 2, "Ea0"};
inline constexpr CalibrationColumn kDetectorEa1{MCPANEL_DETECTOR_TABLE, 3, "Ea1"};
inline constexpr CalibrationColumn kDetectorEa2{MCPANEL_DETECTOR_TABLE, 4, "Ea2"};
inline constexpr CalibrationColumn kDetectorX{MCPANEL_DETECTOR_TABLE, 5, "x (cm)"};
inline constexpr CalibrationColumn kDetectorY{MCPANEL_DETECTOR_TABLE, 6, "y (cm)"};
inline constexpr CalibrationColumn kDetectorZ{MCPANEL_DETECTOR_TABLE, 7, "z (cm)"};
inline constexpr CalibrationColumn kResponseSerial{MCPANEL_RESPONSE_TABLE, 1, "Serial number"};
inline constexpr CalibrationColumn kResponseDeadTime{MCPANEL_RESPONSE_TABLE, 2, "Dead time (s)"};
inline constexpr CalibrationColumn kResponseAttenuation{MCPANEL_RESPONSE_TABLE, 3,
                                                        "Contents attenuation (1/m)"};

// The number in detector `detector`'s row. Throws rpt::Error, e.g.
// "calibration panel, detector table, row 3, x (cm): the cell cannot be read".
double ReadCalibrationCell(const CalibrationColumn& c, int detector);

// Writes a number or a text into the row; returns the panel call's status.
int WriteCalibrationCell(const CalibrationColumn& c, int detector, double value);
int WriteCalibrationCell(const CalibrationColumn& c, int detector, const std::string& text);

}  // namespace acquisition
