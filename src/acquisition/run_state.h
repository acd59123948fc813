#pragma once
// The process-wide run state: panel and object handles, run flags and the
// acquisition data buffers, shared by the acquisition and the rest of the
// station glue (app/). Plain variables owned by the user-interface thread, no
// locking (the thread rule of platform/userint.h), except that a running fast
// run's worker owns what taking a sample uses (acquisition_state.h says
// when). Every flag starts at 0 whatever its control shows, and follows its
// control only once the control's callback has run.

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/activex.h"

// Handles.
extern int panelHandle;           // acquisition panel
extern int mcPanelHandle;         // calibration panel (child of the acquisition panel)
extern int resPanelHandle;        // results panel (child of the acquisition panel)
extern CAObjHandle UCONN2Handle;  // detector link
extern CAObjHandle gGraph;        // 3-D graph of the acquisition panel
extern CAObjHandle mcGraph;       // 3-D graph of the calibration panel

extern int DimFlag;  // 1 while the calibration or results panel is open
// The path the file-selection popups fill.
extern std::string FileBrowser;

// Detector switches and the detector being configured.
extern int Zelk01, Zelk02, Zelk03, Zelk04, Zelk05, Zelk06, Zelk07, Zelk08, Zelk09, Zelk10, Zelk11,
    Zelk12;
extern const char* AddressZelk;

// Run flags.
extern int Readings;
extern int TypeReadings;
extern int MinMaxS;
extern int SaveFile;
extern int RPTMET;  // 1 = Monte Carlo map, 0 = CARPT, 2 = likelihood
extern int Graph;
extern double SamplingTime;
extern int F1;  // 0 while the first sample of a session is taken

// Acquisition data buffers: the last data read of one detector.
extern VARIANT vaData;
extern SAFEARRAY* psa;
extern std::int32_t* lArray;

// The calibration tables' hidden column: each detector's gain from the last
// setup loaded (1 until then, and for a setup without the column), so that a
// tuned setup loaded, simulated with and saved again keeps its gains.
extern double SetupGains[12];

// The count file of the running session.
extern std::FILE* VarPtr;

namespace app {

// Flag n (1..12) of the detector switches.
int& ZelkFlag(int detector);

// Back to the start-up values (tests): every flag 0, buffers released,
// handles 0, any open count file closed.
void ResetRunState();

}  // namespace app
