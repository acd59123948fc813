/*
 * Defines the process-wide run variables with their start-up values and provides indexed access to
 * the twelve detector switches. ResetRunState restores those values, closing or releasing what is
 * still held, and ends by resetting the acquisition state.
 */
#include "acquisition/run_state.h"

#include "acquisition/acquisition_state.h"

int panelHandle = 0;
int mcPanelHandle = 0;
int resPanelHandle = 0;
CAObjHandle UCONN2Handle = 0;
CAObjHandle gGraph = 0;
CAObjHandle mcGraph = 0;

int DimFlag = 0;
std::string FileBrowser;

int Zelk01 = 0, Zelk02 = 0, Zelk03 = 0, Zelk04 = 0, Zelk05 = 0, Zelk06 = 0, Zelk07 = 0, Zelk08 = 0,
    Zelk09 = 0, Zelk10 = 0, Zelk11 = 0, Zelk12 = 0;
const char* AddressZelk = nullptr;

int Readings = 0;
int TypeReadings = 0;
int MinMaxS = 0;
int SaveFile = 0;
int RPTMET = 0;
int Graph = 0;
double SamplingTime = 0.0;
int F1 = 0;

VARIANT vaData;
SAFEARRAY* psa = nullptr;
std::int32_t* lArray = nullptr;

std::FILE* VarPtr = nullptr;
double SetupGains[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

namespace app {

int& ZelkFlag(int detector) {
  // Maps 1..12 to the separate globals; the returned reference changes the variable itself. The
  // index is not checked, so detector must lie in 1..12.
  static int* const flags[12] = {&Zelk01, &Zelk02, &Zelk03, &Zelk04, &Zelk05, &Zelk06,
                                 &Zelk07, &Zelk08, &Zelk09, &Zelk10, &Zelk11, &Zelk12};
  return *flags[detector - 1];
}

void ResetRunState() {
  panelHandle = mcPanelHandle = resPanelHandle = 0;
  UCONN2Handle = gGraph = mcGraph = 0;
  DimFlag = 0;
  FileBrowser.clear();
  for (int n = 1; n <= 12; ++n) ZelkFlag(n) = 0;
  AddressZelk = nullptr;
  Readings = TypeReadings = MinMaxS = SaveFile = RPTMET = Graph = F1 = 0;
  SamplingTime = 0.0;
  for (double& g : SetupGains) g = 1.0;
  CA_VariantSetNULL(&vaData);
  psa = nullptr;
  CA_FreeMemory(lArray);
  lArray = nullptr;
  // fclose must not be given a null pointer. Clearing VarPtr afterwards keeps a second reset from
  // closing the same file twice.
  if (VarPtr != nullptr) std::fclose(VarPtr);
  VarPtr = nullptr;
  acquisition::ResetAcquisitionState();
}

}  // namespace app
