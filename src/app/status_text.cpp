#include "app/status_text.h"

#include "platform/userint.h"

namespace app {

int StatusRed() { return MakeColor(255, 0, 0); }
int StatusGreen() { return MakeColor(0, 130, 0); }

void ShowStatus(int panel, int control, const std::string& text, int color) {
  SetCtrlAttribute(panel, control, ATTR_TEXT_COLOR, color);
  SetCtrlVal(panel, control, text);
}

}  // namespace app
