/*
 * Writes text, coloured or plain, into panel controls and words elapsed time. A caller keeps a
 * SummaryClock reading from its start and hands it to TakenSince at the end.
 */
#include "app/status_text.h"

#include <chrono>
#include <cstdio>

#include "platform/userint.h"

namespace app {

int StatusRed() { return MakeColor(255, 0, 0); }
int StatusGreen() { return MakeColor(0, 130, 0); }

void ShowStatus(int panel, int control, const std::string& text, int color) {
  SetCtrlAttribute(panel, control, ATTR_TEXT_COLOR, color);
  SetCtrlVal(panel, control, text);
}

void ShowSummary(int panel, int control, const std::string& text) {
  SetCtrlVal(panel, control, text);
}

double SummaryClock() {
  // The steady clock counts from an arbitrary point, so only the difference of two readings has a
  // meaning.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string TakenSince(double start_seconds) {
  char text[48];
  std::snprintf(text, sizeof text, " in %.1f s", SummaryClock() - start_seconds);
  return text;
}

}  // namespace app
