#pragma once
// What each control of the station's panels does and its rule, shown as its
// tooltip. Fields that the batch tool also has use the words of its help.
// A numeric entry's tooltip ends with its range and how it is committed.

#include <QString>

#include "platform/panel_model.h"

namespace gui {

// The tooltip of a control (empty for one with nothing to say).
QString ControlTip(const platform::Control& c);

}  // namespace gui
