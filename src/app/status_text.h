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

}  // namespace app
