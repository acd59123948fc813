#pragma once
// Process-wide variables of the acquisition routines, under the names the
// program gives them, and the notices the operator is owed.
//
// Owner: the user-interface thread, without locking, except while a fast run
// is on (FastRunActive()). From the moment Start_Sampling hands the samples
// to RunLongTask until that task's done step runs on the interface thread,
// the run's worker owns these variables, the detector link and the part of
// the run state (acquisition/run_state.h) that taking a sample uses, and the
// interface thread leaves them alone.

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

// Address texts of the detector being started/stopped, refreshed and read.
extern char SAS[4];
extern const char* AddressS;
extern char SAPT[4];
extern const char* AddressPT;
extern char SAGD[4];
extern const char* AddressGD;

// Detector configuration (SETSENSORS). The control ranges keep the texts at
// 11, 11 and 15 characters; the buffers are wider so that a value set past
// its range is sent whole rather than cut to a different number.
extern int SenVar;
extern char SETSENSORVOLT[32];
extern char SLLD[32];
extern char SULD[32];

// Live table refresh (PRINTTABLE).
extern int VoltFlag;
extern int ModeFlag;
extern int OpenWindowFlag;

// Timed and fast samples.
extern int TotalCount;
extern int Count;
extern double CountPer;
extern int Events;
extern int EventCounter;
extern int RPTTEST;
// Control 31, the pause between fast samples in milliseconds (a global named
// plain `sleep` would hide the C library's sleep()).
extern int sleep_ms;
extern std::time_t Clock;

// Reading session times.
extern std::time_t StartTime;
extern int HH, MM, SS, HHE, MME, SSE, HHT, MMT, SST;

// Count statistics. Index i is detector i + 1.
extern int Min[12], Max[12], Dif[12];
extern double MinP[12], MaxP[12], DifP[12];

// Tracking-test file.
extern std::FILE* RPTTESTVarPtr;
extern int MRTFlag;

namespace acquisition {

inline constexpr int kTimeCritical = 15;

// Writes the address text "#n" of detector n (1..12) into a four-character buffer.
void FormatAddress(char (&buffer)[4], int detector);

// The pause between fast samples; real sleeping unless replaced. The batch
// tool replaces it to move its simulated clock instead (tests to record it).
using PauseFunction = std::function<void(int milliseconds)>;
void SetPauseFunction(PauseFunction pause);  // null restores real sleeping
void Pause(int milliseconds);
// The same, ending early once stop() is true (real sleeping only; a
// replacement takes the whole pause at once).
void Pause(int milliseconds, const std::function<bool()>& stop);

// True from the start of a fast run (fast_run.cpp) until its end; while it
// is, the run's worker owns the acquisition (see the top of this file).
bool FastRunActive();
// Asks the running fast run to end after its current sample; with
// then_quit, the program quits once the run has ended and its file is
// closed. Nothing happens when no fast run is on.
void StopFastRun(bool then_quit);
void ResetFastRunState();

// The path (mapped to this system) of the last count file created, empty if
// none could be created.
const std::string& LastCountFilePath();
void SetLastCountFilePath(const std::string& path);

// A detector whose data read yields no array is reported once per session;
// the session start clears the record.
void NoteMissingData(int detector);
void ClearMissingDataNotice();

// Back to the start-up values (tests): every variable above, open
// tracking-test file closed, pause restored.
void ResetAcquisitionState();

}  // namespace acquisition
