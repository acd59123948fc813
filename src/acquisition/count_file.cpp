#include "acquisition/count_file.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/acquisition_state.h"
#include "acquisition/dated_file.h"
#include "acquisition/run_state.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/userint.h"
#include "util/dated_name.h"
#include "util/workspace.h"

namespace acquisition {

std::string RecordTimeStamp(int hour, int minute, int second, int millisecond) {
  char STIMES[64];
  std::snprintf(STIMES, sizeof STIMES, "%2d %s %2d %s %2d %s %3d", hour, ":", minute, ":", second,
                ":", millisecond);
  return STIMES;
}

namespace {

// Where the last whole line of the session's count file ends.
long whole_end = 0;
std::string write_error;

// The file could not take a write: drop what the stream still holds, cut the
// file back to its last whole line (a torn record would make the whole file
// unreadable), close it and tell the operator why.
void AbandonCountFile(int error) {
  const std::string path = LastCountFilePath();
  __fpurge(VarPtr);
  std::string cut;
  if (::ftruncate(::fileno(VarPtr), whole_end) != 0) {
    cut = " It could not be cut back to its last whole record (" +
          std::string(std::strerror(errno)) + ").";
  }
  std::fclose(VarPtr);
  VarPtr = nullptr;
  write_error = "The count file \"" + path + "\" cannot be written any more (" +
                std::strerror(error != 0 ? error : EIO) +
                "); the rest of this session is not saved." + cut;
  MessagePopup("Count file", write_error.c_str());
}

// Flushes a line just completed; false (file abandoned) if it did not reach
// the file whole.
bool FlushWholeLine() {
  errno = 0;
  if (std::fflush(VarPtr) != 0 || std::ferror(VarPtr)) {
    AbandonCountFile(errno);
    return false;
  }
  whole_end = std::ftell(VarPtr);
  return true;
}

}  // namespace

// Count file names keep the blank of "RPT1 Counts" and turn those after it
// into underscores.
constexpr std::size_t kDatedFrom = 13;

std::string CountFilePathAt(std::time_t t) {
  return platform::MapPath(
      rpt::DatedFileName(rpt::workspace::DriveFolder(rpt::workspace::Folder::kCounts),
                         platform::AsctimeText(t), kDatedFrom));
}

void CloseCountFile() {
  if (VarPtr != nullptr) std::fclose(VarPtr);
  VarPtr = nullptr;
}

const std::string& CountFileWriteError() { return write_error; }

}  // namespace acquisition

void WriteDataTitle() {
  acquisition::CloseCountFile();
  std::string path;
  VarPtr = acquisition::CreateDatedFile(
      rpt::workspace::DriveFolder(rpt::workspace::Folder::kCounts), acquisition::kDatedFrom,
      "count file", "The samples of this session are not saved to a file.", &path);
  acquisition::SetLastCountFilePath(VarPtr != nullptr ? path : std::string());
  acquisition::write_error.clear();
  acquisition::whole_end = 0;
  if (VarPtr == nullptr) return;
  std::fprintf(VarPtr, "%11s%17s%8s%8s%8s%8s%8s%8s%8s%8s%8s%8s%8s\n\n", "Time", "S01", "S02", "S03",
               "S04", "S05", "S06", "S07", "S08", "S09", "S10", "S11", "S12");
  acquisition::FlushWholeLine();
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
    // A disk that fills up mid-session: say so once and stop writing,
    // keeping the whole records that reached the file.
    acquisition::FlushWholeLine();
  }
}
