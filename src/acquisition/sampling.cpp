// Timed and fast samples and the sampling-timer tick.

#include "acquisition/sampling.h"

#include <cstdint>

#include "acquisition/acquisition_state.h"
#include "acquisition/callbacks.h"
#include "acquisition/count_file.h"
#include "acquisition/data_read.h"
#include "acquisition/live_table.h"
#include "acquisition/run_state.h"
#include "acquisition/statistics.h"
#include "detectors/mcb.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"

namespace {

// Selects detector n, opens it and reads its count into the data buffers.
// A read that yields no array counts 0 (lArray stays null, never a released
// array) and is reported once per session.
std::int32_t ReadDetector(int n) {
  acquisition::FormatAddress(SAGD, n);
  AddressGD = SAGD;
  UMCBILib__DUMCBICONN2SetAddress(UCONN2Handle, nullptr, AddressGD);
  UMCBILib__DUMCBICONN2Open(UCONN2Handle, nullptr);
  bool has_data = false;
  std::int32_t count = acquisition::ReadDetectorCount(&has_data);
  if (!has_data) acquisition::NoteMissingData(n);
  return count;
}

}  // namespace

void GETDATA() {
  using namespace acquisition;
  TotalCount = 0;
  CountPer = 0.0;
  CmtSetCurrentThreadPriority(kTimeCritical);
  for (int n = 1; n <= 12; ++n) {
    std::int32_t count = ReadDetector(n);
    SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(kColCount, n), static_cast<int>(count));
    TotalCount += count;
    if (MinMaxS == 1) FunctionMinMax(n - 1);
    if (SaveFile == 1 && F1 == 1) WriteDataSampling();
    UMCBILib__DUMCBICONN2Close(UCONN2Handle, nullptr);
  }
  SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(kColCount, 13), TotalCount);
  for (int r = 1; r <= kTableRows; ++r) {
    Count = 0;
    GetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(kColCount, r), &Count);
    // A sample in which no detector counted shows 0.0 everywhere, not 0/0.
    CountPer = TotalCount != 0 ? 100.0 * Count / TotalCount : 0.0;
    SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(kColPercent, r), CountPer);
    if (MinMaxS == 1) FunctionMinMaxPer(r - 1);
  }
  F1 = 1;
}

void GETDATAFAST() {
  CmtSetCurrentThreadPriority(acquisition::kTimeCritical);
  for (int n = 1; n <= 12; ++n) {
    ReadDetector(n);
    if (SaveFile == 1 && F1 == 1) WriteDataSampling();
    UMCBILib__DUMCBICONN2Close(UCONN2Handle, nullptr);
  }
  F1 = 1;
}

namespace {
acquisition::OnlineTrackingStep online_step = nullptr;
}  // namespace

void acquisition::SetOnlineTrackingStep(OnlineTrackingStep step) { online_step = step; }

RPT_CALLBACK(Event_Timer) {
  if (event != EVENT_TIMER_TICK) return 0;
  if (Readings == 1) GETDATA();
  if (Graph == 1 && online_step != nullptr) online_step();
  return 0;
}
