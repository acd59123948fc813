/*
 * Records the times of right-button presses during a run, and writes and reads whole files of the
 * same layout. WriteRPTTest opens the file and RPTTestFunction, called repeatedly, appends to it.
 * A null RPTTESTVarPtr means that recording is off, while MRTFlag carries the button state from
 * one poll to the next. WriteTrackingTestFile and ReadTrackingTestMarks work on a path and do not
 * touch that open file.
 */
#include "acquisition/tracking_test.h"

#include <cstdio>
#include <string>

#include "acquisition/acquisition_state.h"
#include "acquisition/dated_file.h"
#include "platform/clock.h"
#include "platform/userint.h"
#include "util/atomic_file.h"
#include "util/c_locale.h"
#include "util/text_table.h"
#include "util/workspace.h"

namespace {
std::string tracking_test_path;  // of the open file, for the message
// The layout, shared by the station's writer, the simulated run's and the reader.
constexpr const char* kHeaderFormat = "%12s %12s %11s %13s\n\n";
constexpr const char* kRecordFormat = "%11d %11d %11d %13d\n";
}  // namespace

void WriteRPTTest() {
  // Closes a file left open by an earlier run before its handle is overwritten.
  acquisition::CloseRPTTest();
  RPTTESTVarPtr = acquisition::CreateDatedFile(
      rpt::workspace::DriveFolder(rpt::workspace::Folder::kCalibration), 20, "tracking-test file",
      "The run goes on; right-button presses are not recorded.", &tracking_test_path);
  if (RPTTESTVarPtr == nullptr) return;
  std::fprintf(RPTTESTVarPtr, kHeaderFormat, "Hour", "Minute", "Second", "Millisecond");
  std::fflush(RPTTESTVarPtr);
}

void RPTTestFunction() {
  CmtSetCurrentThreadPriority(acquisition::kTimeCritical);
  int right = 0;
  GetGlobalMouseState(nullptr, nullptr, nullptr, nullptr, &right, nullptr);
  if (right != 0) {
    // Only the change from up to down is recorded: polls seeing down, down, up, down write at the
    // first and the fourth.
    if (MRTFlag == 0) {
      platform::LocalTime now = platform::GetLocalTime();
      if (RPTTESTVarPtr != nullptr) {
        std::fprintf(RPTTESTVarPtr, kRecordFormat, now.hour, now.minute, now.second,
                     now.millisecond);
        // fprintf may only fill the buffer, so a full disk often shows first at the flush; ferror
        // also catches a failure in fprintf itself.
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
      // Set even when no file is open or the write failed, so a held button is handled once.
      MRTFlag = 1;
    }
  } else {
    MRTFlag = 0;
  }
}

namespace acquisition {

void CloseRPTTest() {
  if (RPTTESTVarPtr != nullptr) std::fclose(RPTTESTVarPtr);
  // The null makes a repeated close do nothing and stops RPTTestFunction from writing.
  RPTTESTVarPtr = nullptr;
}

void WriteTrackingTestFile(const std::string& path, const std::vector<platform::LocalTime>& marks) {
  const rpt::CLocaleScope c_locale;
  rpt::AtomicFile file(path);
  std::fprintf(file.get(), kHeaderFormat, "Hour", "Minute", "Second", "Millisecond");
  for (const platform::LocalTime& t : marks) {
    std::fprintf(file.get(), kRecordFormat, t.hour, t.minute, t.second, t.millisecond);
  }
  // Reached only after the header and all marks have been printed.
  file.Commit();
}

std::vector<double> ReadTrackingTestMarks(const std::string& path) {
  rpt::TextTable table(path);
  table.SkipHeaderLine(4, "tracking-test file (header Hour Minute Second Millisecond)");
  std::vector<double> marks;
  std::vector<std::string_view> words;
  while (table.NextRecord(&words, 4)) {
    const int h = table.Int(words[0], "Hour", 0, 23);
    const int m = table.Int(words[1], "Minute", 0, 59);
    const int s = table.Int(words[2], "Second", 0, 59);
    const int ms = table.Int(words[3], "Millisecond", 0, 999);
    // 13:05:07 and 250 ms gives 46800 + 300 + 7 + 0.25 = 47107.25. Marks stay in file order and
    // carry no date, so the values drop when a run passes midnight.
    marks.push_back(h * 3600.0 + m * 60.0 + s + ms / 1000.0);
  }
  return marks;
}

}  // namespace acquisition
