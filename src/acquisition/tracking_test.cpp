#include "acquisition/tracking_test.h"

#include <cstdio>
#include <string>

#include "acquisition/acquisition_state.h"
#include "acquisition/dated_file.h"
#include "platform/clock.h"
#include "platform/userint.h"
#include "util/workspace.h"

namespace {
std::string tracking_test_path;  // of the open file, for the message
}  // namespace

void WriteRPTTest() {
  acquisition::CloseRPTTest();
  RPTTESTVarPtr = acquisition::CreateDatedFile(
      rpt::workspace::DriveFolder(rpt::workspace::Folder::kCalibration), 20, "tracking-test file",
      "The run goes on; right-button presses are not recorded.", &tracking_test_path);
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
        if (std::fflush(RPTTESTVarPtr) != 0 || std::ferror(RPTTESTVarPtr)) {
          // As for the count file: said once, then no more writing, keeping
          // what reached the file.
          acquisition::CloseRPTTest();
          const std::string text = "The tracking-test file \"" + tracking_test_path +
                                   "\" cannot be written any more; the run goes on, but "
                                   "right-button presses are no longer recorded.";
          MessagePopup("Tracking-test file", text.c_str());
        }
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
