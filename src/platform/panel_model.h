#pragma once
// The panel model: panels loaded from the description file, each control
// addressed by its number, with a value, attributes and, for tables, typed
// cells with their own text colour. Plain C++; the backends render it.

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform {

using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);

enum class ControlKind {
  kNumericInt,     // integer numeric (entry, or indicator when read_only)
  kNumericDouble,  // double numeric
  kBinarySwitch,   // 0/1 switch
  kToggleButton,   // 0/1 latching button
  kCommandButton,  // fires commit, holds no value
  kString,         // one-line text
  kTextMessage,    // static or program-written text (status, notes)
  kTable,
  kTimer,
  kActiveX,  // container of a component (3-D graph, detector link)
  kRing,     // one choice of a list; its value is the chosen item's value
};

enum class CellType { kText, kInt, kDouble };

using Value = std::variant<int, double, std::string>;

struct Cell {
  Value value;
  int text_color = 0x000000;
};

struct TableColumn {
  std::string label;
  CellType type = CellType::kText;
  int width = 80;     // pixels, a hint for the view
  int precision = 2;  // digits shown for double cells
};

struct Control {
  int id = 0;
  std::string constant;  // e.g. "PANEL_HV"
  ControlKind kind = ControlKind::kTextMessage;
  std::string label;
  std::string group;  // the panel group the view puts it in
  std::string unit;   // shown after a numeric
  // Text fields: a sample of the longest text shown, which sets the field's
  // least width (empty: room for a date and time stamp).
  std::string width_text;
  Value value = 0;
  double min = 0, max = 0;  // numeric range; min == max means unbounded
  int precision = 2;        // digits shown for doubles
  bool read_only = false;   // an indicator: the operator cannot change it
  bool dimmed = false;
  bool visible = true;
  int text_color = 0x000000;
  std::string on_text = "On", off_text = "Off";  // switches and toggles
  // Rings: the choices in the order shown, each a label and its value.
  std::vector<std::pair<std::string, int>> items;
  std::string callback_name;
  CtrlCallbackPtr callback = nullptr;
  // Timers.
  double interval = 1.0;  // seconds
  bool enabled = true;
  // Tables: cells[row-1][column-1].
  int rows = 0;
  std::vector<TableColumn> columns;
  std::vector<std::string> row_labels;  // optional, one per row
  std::vector<std::vector<Cell>> cells;
  // ActiveX containers.
  std::string component;  // "graph3d" or "mcb"
  int object_handle = 0;
};

struct PanelGroup {
  std::string name;
  int row = 0, column = 0, row_span = 1, column_span = 1;
  int columns = 2;  // controls per line inside the group
};

struct Panel {
  int handle = 0;
  int resource = 0;
  int parent = 0;  // 0 for a top-level panel
  std::string constant;
  std::string title;
  int width = 800, height = 600;
  bool displayed = false;
  bool dimmed = false;
  std::vector<PanelGroup> groups;
  std::vector<int> order;  // control ids in description order
  std::map<int, Control> controls;

  Control* Find(int id);
};

// A panel description as parsed from the file, before it is given a handle.
struct PanelTemplate {
  Panel panel;
};

}  // namespace platform
