#pragma once
// The state text of a long command: "In Progress..." in red while it runs,
// "Standby" in green when it has ended. The green is the live table's "good"
// green, readable on a light panel.

#include <string>

namespace app {

int StatusRed();
int StatusGreen();

// Sets the colour first, then the text, so the text never shows in the old colour.
void ShowStatus(int panel, int control, const std::string& text, int color);

// The panel's "Last command" line: what a command wrote (file, records,
// skipped ones, time taken). Information, shown in the normal text colour;
// what needs the operator's attention still comes as a message.
void ShowSummary(int panel, int control, const std::string& text);

// " in 1.2 s": seconds since start, for the summaries.
std::string TakenSince(double start_seconds);
// A monotonic clock in seconds for TakenSince.
double SummaryClock();

}  // namespace app
