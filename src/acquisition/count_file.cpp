#include "acquisition/count_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/acquisition_state.h"
#include "acquisition/dated_file.h"
#include "app/run_state.h"
#include "platform/clock.h"
#include "platform/userint.h"
#include "util/workspace.h"

namespace acquisition {

std::string RecordTimeStamp(int hour, int minute, int second, int millisecond) {
  char STIMES[64];
  std::snprintf(STIMES, sizeof STIMES, "%2d %s %2d %s %2d %s %3d", hour, ":", minute, ":", second,
                ":", millisecond);
  return STIMES;
}

void CloseCountFile() {
  if (VarPtr != nullptr) std::fclose(VarPtr);
  VarPtr = nullptr;
}

}  // namespace acquisition

void WriteDataTitle() {
  acquisition::CloseCountFile();
  std::string path;
  VarPtr = acquisition::CreateDatedFile(
      rpt::workspace::DriveFolder(rpt::workspace::Folder::kCounts), 13, "count file",
      "The samples of this session are not saved to a file.", &path);
  acquisition::SetLastCountFilePath(VarPtr != nullptr ? path : std::string());
  if (VarPtr == nullptr) return;
  std::fprintf(VarPtr, "%11s%17s%8s%8s%8s%8s%8s%8s%8s%8s%8s%8s%8s\n\n", "Time", "S01", "S02", "S03",
               "S04", "S05", "S06", "S07", "S08", "S09", "S10", "S11", "S12");
  std::fflush(VarPtr);
}

void WriteDataSampling() {
  CmtSetCurrentThreadPriority(acquisition::kTimeCritical);
  if (VarPtr == nullptr) return;
  if (std::strcmp(SAGD, "#1") == 0) {
    platform::LocalTime now = platform::GetLocalTime();
    std::string stamp =
        acquisition::RecordTimeStamp(now.hour, now.minute, now.second, now.millisecond);
    std::fprintf(VarPtr, "%12s   ", stamp.c_str());
  }
  std::fprintf(VarPtr, " %6d ", lArray != nullptr ? static_cast<int>(lArray[0]) : 0);
  if (std::strcmp(SAGD, "#12") == 0) {
    std::fputc('\n', VarPtr);
    if (std::fflush(VarPtr) != 0 || std::ferror(VarPtr)) {
      // A disk that fills up mid-session: say so once and stop writing,
      // keeping what reached the file.
      std::string text = "The count file \"" + acquisition::LastCountFilePath() +
                         "\" cannot be written any more; the rest of this session is not saved.";
      MessagePopup("Count file", text.c_str());
      acquisition::CloseCountFile();
    }
  }
}
