#pragma once
// The workspace: the working directory stands for the drive root of the
// original system and holds the five data folders side by side. Every path
// into them is built here from kDataFolders, in the literal form the program
// writes ("c:/RPT1 Counts/..."); platform::MapPath maps it last.

#include <array>
#include <string>

namespace rpt::workspace {

inline constexpr std::array<const char*, 5> kDataFolders = {
    "RPT1 Counts", "RPT2 Coordinates", "RPT3 Results", "RPT4 MonteCarloSimCounts",
    "RPT5 Calibration"};

enum class Folder { kCounts = 0, kCoordinates, kResults, kSimCounts, kCalibration };

inline const char* FolderName(Folder f) { return kDataFolders[static_cast<int>(f)]; }

// "c:/RPT1 Counts/": file names in the folder are built from this text.
inline std::string DriveFolder(Folder f) { return std::string("c:/") + FolderName(f) + "/"; }

// "c:\RPT1 Counts": where a file-selection popup starts.
inline std::string PopupFolder(Folder f) { return std::string("c:\\") + FolderName(f); }

// The joined simulated-count file, "C:/RPT4 MonteCarloSimCounts/MonteCarloSim.txt".
inline constexpr const char* kJoinedFileName = "MonteCarloSim.txt";
inline std::string JoinedFilePath() {
  return std::string("C:/") + FolderName(Folder::kSimCounts) + "/" + kJoinedFileName;
}

// The trajectory replay file of a CARPT reconstruction, "c:/RPT2 Coordinates/Video.txt".
inline std::string VideoFilePath() { return DriveFolder(Folder::kCoordinates) + "Video.txt"; }

}  // namespace rpt::workspace
