#pragma once
// The live detector table (acquisition panel, control 40): 13 rows (detectors
// 1..12 and the total), 7 columns: serial number, high voltage, mode with the
// discriminators, count, count statistics, percentage, percentage statistics.

#include <optional>
#include <string>

namespace acquisition {

inline constexpr int kTableRows = 13;
inline constexpr int kColSerial = 1, kColVoltage = 2, kColMode = 3, kColCount = 4,
                     kColCountStats = 5, kColPercent = 6, kColPercentStats = 7;

// Cell texts composed from the answers to the show queries (character
// positions from 0). An answer shorter than the positions read is taken as
// padded with blanks, so a malformed answer never reads past its end.
// " " + serial[2..4] + " " + serial[5..]
std::string SerialCell(const std::string& serial);
// "    " + hv[4..6] + " Volt   " + hv[15..]
std::string VoltageCell(const std::string& hv);
// mode[2..4] + "  / " + lld[5..6] + " / " + uld[3..6] + mode[16..]. A missing
// discriminator answer shows as dashes of its width.
std::string ModeCell(const std::string& mode, const std::optional<std::string>& lld,
                     const std::optional<std::string>& uld);

int GoodColor();  // green: voltage good, list mode
int BadColor();   // red

}  // namespace acquisition

// Refreshes columns 1..3 of the live table from the twelve detectors, and on
// the first refresh after start-up copies the serial numbers into column 1 of
// the calibration panel's tables 13 and 14. A missing answer leaves its cell
// and flag unchanged; every answer text is released before the next detector.
void PRINTTABLE();
