#include "acquisition/statistics.h"

#include <cstdio>

#include "acquisition/acquisition_state.h"
#include "acquisition/live_table.h"
#include "acquisition/run_state.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"
#include "util/format.h"

namespace acquisition {

// The statistics text buffer is sized for any int, so nine- and ten-digit
// counts show whole (the widest text is about 40 characters).
std::string CountStatsText(int min, int max, int dif) {
  char MINMAX[96];
  std::snprintf(MINMAX, sizeof MINMAX, "%d%3s%d%3s%d", min, "/ ", max, "/ ", dif);
  return MINMAX;
}

std::string PercentStatsText(double min, double max, double dif) {
  // A percentage of a huge count is a long number: formatted without a bound.
  return rpt::Format("%3.1f%3s%3.1f%3s%3.1f", min, "/ ", max, "/ ", dif);
}

}  // namespace acquisition

void StartMinMax() {
  for (int i = 0; i < 12; ++i) {
    Min[i] = 1000000000;
    Max[i] = 0;
    Dif[i] = 0;
    MinP[i] = 100.0;
    MaxP[i] = 0.0;
    DifP[i] = 0.0;
  }
}

void FunctionMinMax(int i) {
  using namespace acquisition;
  if (i < 0 || i > 11) return;
  int c = lArray != nullptr ? static_cast<int>(lArray[0]) : 0;
  Point cell = MakePoint(kColCountStats, i + 1);
  if (F1 < 1) {
    // Intended: the first sample only re-arms the extremes it would have moved.
    if (c < Min[i]) Min[i] = 1000000000;
    if (Max[i] < c) Max[i] = 0;
    Dif[i] = Max[i] - Min[i];
    SetTableCellVal(panelHandle, PANEL_TABLE, cell, " ");
    return;
  }
  if (c < Min[i]) Min[i] = c;
  if (Max[i] < c) Max[i] = c;
  Dif[i] = Max[i] - Min[i];
  SetTableCellVal(panelHandle, PANEL_TABLE, cell, CountStatsText(Min[i], Max[i], Dif[i]));
}

void FunctionMinMaxPer(int i) {
  using namespace acquisition;
  if (i < 0 || i >= 12) return;
  double p = CountPer;
  if (p < MinP[i]) MinP[i] = p;
  if (p > MaxP[i]) MaxP[i] = p;
  DifP[i] = MaxP[i] - MinP[i];
  std::string text = PercentStatsText(MinP[i], MaxP[i], DifP[i]);
  SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(kColPercentStats, i + 1),
                  F1 < 1 ? std::string(" ") : text);
}
