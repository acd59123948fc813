#pragma once
// Names of files named after the second they are created in: a folder written
// as on the original system ("c:/RPT1 Counts/"), the first 24 characters of
// the asctime text, ".txt", and every blank and colon from a given position on
// turned into an underscore (so a blank inside the folder name can stay).
// Creating such a file exclusively is platform::CreateDatedFile.

#include <cstddef>
#include <string>

namespace rpt {

// The literal name, before mapping: DatedFileName("c:/RPT1 Counts/",
// "Tue Jul  3 14:05:33 2012\n", 13) -> "c:/RPT1 Counts/Tue_Jul__3_14_05_33_2012.txt".
std::string DatedFileName(const std::string& folder, const std::string& asctime_text,
                          std::size_t first_replaced);

// A dated name held for a result not yet written (platform::DatedReservation)
// is marked by "<name>.rpt-reserved", made before the name and removed after
// the result sits there. A marker left by a killed run tells recovery which
// name to free: the name is removed if it is still the empty reservation,
// then the marker.
inline constexpr const char* kReservationSuffix = ".rpt-reserved";

// Frees the reservations of runs that never finished in `dir`; returns how
// many files it removed. Call only while holding the workspace lock (a live
// run's reservation looks the same).
int RemoveAbandonedReservations(const std::string& dir);

}  // namespace rpt
