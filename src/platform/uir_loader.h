#pragma once
// Reads the panel description file: a JSON document with the panels, their
// groups and every control (number, constant name, kind, label, initial
// value and range, callback name, dimmed/visible state, table shape and
// column types, timer interval, ActiveX component).

#include <string>
#include <vector>

#include "platform/panel_model.h"

namespace platform {

// Parses the whole document; throws rpt::Error naming the file and the
// offending panel and control. Callback names are resolved by the caller.
std::vector<Panel> ParsePanelDescription(const std::string& text, const std::string& file_name);
std::vector<Panel> ReadPanelDescription(const std::string& path);

}  // namespace platform
