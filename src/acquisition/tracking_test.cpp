#include "acquisition/tracking_test.h"

#include <cstdio>

#include "acquisition/acquisition_state.h"
#include "acquisition/dated_file.h"
#include "platform/clock.h"
#include "platform/userint.h"
#include "util/workspace.h"

void WriteRPTTest() {
  acquisition::CloseRPTTest();
  RPTTESTVarPtr = acquisition::CreateDatedFile(
      rpt::workspace::DriveFolder(rpt::workspace::Folder::kCalibration), 20, "tracking-test file",
      "The run goes on; right-button presses are not recorded.", nullptr);
  if (RPTTESTVarPtr == nullptr) return;
  std::fprintf(RPTTESTVarPtr, "%12s %12s %11s %13s\n\n", "Hour", "Minute", "Second", "Millisecond");
  std::fflush(RPTTESTVarPtr);
}

void RPTTestFunction() {
  CmtSetCurrentThreadPriority(acquisition::kTimeCritical);
  int right = 0;
  GetGlobalMouseState(nullptr, nullptr, nullptr, nullptr, &right, nullptr);
  if (right != 0) {
    if (MRTFlag == 0) {
      platform::LocalTime now = platform::GetLocalTime();
      if (RPTTESTVarPtr != nullptr) {
        std::fprintf(RPTTESTVarPtr, "%11d %11d %11d %13d\n", now.hour, now.minute, now.second,
                     now.millisecond);
        std::fflush(RPTTESTVarPtr);
      }
      MRTFlag = 1;
    }
  } else {
    MRTFlag = 0;
  }
}

namespace acquisition {

void CloseRPTTest() {
  if (RPTTESTVarPtr != nullptr) std::fclose(RPTTESTVarPtr);
  RPTTESTVarPtr = nullptr;
}

}  // namespace acquisition
