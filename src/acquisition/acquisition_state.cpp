/*
 * Keeps the acquisition's shared state in globals, next to the waits, detector address text and
 * missing-data notice that go with it. Both waits use a replaceable pause function if one is set
 * and otherwise sleep the calling thread. A reset also drops that function and the last count file
 * path, so a caller that needs either must set it again afterwards.
 */
#include "acquisition/acquisition_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/userint.h"

char SAS[4] = "";
const char* AddressS = SAS;
char SAPT[4] = "";
const char* AddressPT = SAPT;
char SAGD[4] = "";
const char* AddressGD = SAGD;

int SenVar = 0;
char SETSENSORVOLT[32] = "";
char SLLD[32] = "";
char SULD[32] = "";

int VoltFlag = 0;
int ModeFlag = 0;
int OpenWindowFlag = 0;

int TotalCount = 0;
int Count = 0;
double CountPer = 0.0;
int Events = 0;
int EventCounter = 0;
int RPTTEST = 0;
int sleep_ms = 0;
std::time_t Clock = 0;

std::time_t StartTime = 0;
int HH = 0, MM = 0, SS = 0, HHE = 0, MME = 0, SSE = 0, HHT = 0, MMT = 0, SST = 0;

int Min[12], Max[12], Dif[12];
double MinP[12], MaxP[12], DifP[12];

std::FILE* RPTTESTVarPtr = nullptr;
int MRTFlag = 0;

namespace acquisition {

namespace {
// A function-local static is built on first use, so code running during another file's static
// initialisation can already call this.
PauseFunction& CurrentPause() {
  static PauseFunction pause;
  return pause;
}
std::string& CountFilePath() {
  static std::string path;
  return path;
}
bool missing_data_told = false;
}  // namespace

// Four bytes hold '#', two digits and the terminator: detector 12 gives "#12", while a three-digit
// number would be cut.
void FormatAddress(char (&buffer)[4], int detector) {
  std::snprintf(buffer, sizeof buffer, "#%d", detector);
}

void SetPauseFunction(PauseFunction pause) { CurrentPause() = std::move(pause); }

void Pause(int milliseconds) {
  if (milliseconds <= 0) return;
  if (CurrentPause()) {
    CurrentPause()(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

void Pause(int milliseconds, const std::function<bool()>& stop) {
  if (milliseconds <= 0) return;
  // A replaced pause function gets the whole interval in one call, and stop is not asked.
  if (CurrentPause() || !stop) {
    Pause(milliseconds);
    return;
  }
  // Slept in short slices so that a Stop is seen within one of them.
  constexpr int kSlice = 20;
  // 50 ms is slept as 20, 20 and 10; stop is asked before each slice, so one already true sleeps
  // nothing.
  for (int left = milliseconds; left > 0 && !stop(); left -= kSlice)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kSlice)));
}

const std::string& LastCountFilePath() { return CountFilePath(); }
void SetLastCountFilePath(const std::string& path) { CountFilePath() = path; }

void NoteMissingData(int detector) {
  if (missing_data_told) return;
  // Set before the popup, so a call made while it is open returns at once.
  missing_data_told = true;
  char text[200];
  std::snprintf(text, sizeof text,
                "Detector #%d returned no data: its count is taken as 0 for this sample. "
                "Any further sample without data in this session also counts 0, without "
                "another message.",
                detector);
  MessagePopup("Detector data", text);
}

void ClearMissingDataNotice() { missing_data_told = false; }

void ResetAcquisitionState() {
  SAS[0] = SAPT[0] = SAGD[0] = '\0';
  SenVar = 0;
  SETSENSORVOLT[0] = SLLD[0] = SULD[0] = '\0';
  VoltFlag = ModeFlag = OpenWindowFlag = 0;
  TotalCount = Count = Events = EventCounter = RPTTEST = sleep_ms = 0;
  CountPer = 0.0;
  Clock = StartTime = 0;
  HH = MM = SS = HHE = MME = SSE = HHT = MMT = SST = 0;
  for (int i = 0; i < 12; ++i) {
    Min[i] = Max[i] = Dif[i] = 0;
    MinP[i] = MaxP[i] = DifP[i] = 0.0;
  }
  // fclose must not get a null pointer, and clearing it afterwards keeps a second reset from
  // closing the file twice.
  if (RPTTESTVarPtr != nullptr) std::fclose(RPTTESTVarPtr);
  RPTTESTVarPtr = nullptr;
  MRTFlag = 0;
  CurrentPause() = nullptr;
  CountFilePath().clear();
  missing_data_told = false;
  ResetFastRunState();
}

}  // namespace acquisition
