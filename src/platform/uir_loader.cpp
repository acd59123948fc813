/*
 * Turns the JSON panel description into Panel values, checking table shapes, control numbers and
 * value types on the way. Reading goes from file to text, JSON document, panel and control, and
 * the context text grows with it ("file: panel 3, control 12"), so that an error points at its
 * source. The first fault ends the whole load by an exception; no partly read list is returned.
 * Panels come out without a handle and with callbacks as bare names; both are settled when a panel
 * is loaded.
 */
#include "platform/uir_loader.h"

#include <climits>
#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "util/bounded_input.h"
#include "util/error.h"

namespace platform {

namespace {

using nlohmann::json;

// Built once, on the first call, and shared by later ones. ParseControl refuses a kind that is not
// in this table, so a new ControlKind needs its entry here.
const std::map<std::string, ControlKind>& KindNames() {
  static const std::map<std::string, ControlKind> kinds = {
      {"numeric_int", ControlKind::kNumericInt},
      {"numeric_double", ControlKind::kNumericDouble},
      {"binary_switch", ControlKind::kBinarySwitch},
      {"toggle_button", ControlKind::kToggleButton},
      {"command_button", ControlKind::kCommandButton},
      {"string", ControlKind::kString},
      {"text_message", ControlKind::kTextMessage},
      {"table", ControlKind::kTable},
      {"timer", ControlKind::kTimer},
      {"activex", ControlKind::kActiveX},
      {"ring", ControlKind::kRing},
  };
  return kinds;
}

CellType ParseCellType(const std::string& name, const std::string& where) {
  if (name == "text") return CellType::kText;
  if (name == "int") return CellType::kInt;
  if (name == "double") return CellType::kDouble;
  throw rpt::Error(where + ": unknown cell type \"" + name + "\"");
}

// The alternative chosen here fixes the type of the control's value: ParseValue checks the
// description's value against it, and later writes convert to it. A double needs 0.0, as a plain 0
// would make the variant hold an int.
Value DefaultValue(ControlKind kind) {
  switch (kind) {
    case ControlKind::kNumericDouble:
      return 0.0;
    case ControlKind::kString:
    case ControlKind::kTextMessage:
      return std::string();
    default:
      return 0;
  }
}

Value CellDefault(CellType type) {
  switch (type) {
    case CellType::kInt:
      return 0;
    case CellType::kDouble:
      return 0.0;
    default:
      return std::string();
  }
}

// Sizes far beyond any panel: a description asking for more is broken, and
// honouring it would ask for gigabytes.
constexpr int kMaxTableRows = 100000;
constexpr int kMaxTableColumns = 1000;

// An integer of the description, checked before it is converted: a number
// outside the int range (or a fraction) is an error naming the field.
int IntOf(const json& j, const std::string& where, const char* field) {
  if (!j.is_number()) throw rpt::Error(where + ": \"" + field + "\" must be a number");
  if (j.is_number_float()) {
    const double v = j.get<double>();
    // The range test must come first, as converting a double outside the long long range is
    // undefined. 2.5 comes back from the round trip as 2.0 and is refused; 80.0 comes back equal
    // and is taken as 80.
    if (!(v >= INT_MIN && v <= INT_MAX) || v != static_cast<double>(static_cast<long long>(v)))
      throw rpt::Error(where + ": \"" + field + "\" must be a whole number in the int range");
    return static_cast<int>(v);
  }
  // The JSON library keeps non-negative integers as unsigned. They are compared in that type,
  // since 18446744073709551615 read as signed would turn into -1 and pass the range test.
  if (j.is_number_unsigned()) {
    if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT_MAX))
      throw rpt::Error(where + ": \"" + field + "\" is out of the int range");
    return static_cast<int>(j.get<std::uint64_t>());
  }
  const std::int64_t v = j.get<std::int64_t>();
  if (v < INT_MIN || v > INT_MAX)
    throw rpt::Error(where + ": \"" + field + "\" is out of the int range");
  return static_cast<int>(v);
}

// The fallback covers an absent key; a key present with a text or null is an error. A j that is no
// object also yields the fallback, so a panel entry that is a bare number gets resource 0 and is
// refused for that.
int IntField(const json& j, const char* key, int fallback, const std::string& where) {
  if (!j.is_object() || !j.contains(key)) return fallback;
  return IntOf(j[key], where, key);
}

// like supplies just the wanted type; its content is ignored. An integer is accepted for a double
// (5 becomes 5.0), but 5.0 is refused for an int, which is stricter than IntOf alone.
Value ParseValue(const json& j, const Value& like, const std::string& where) {
  if (std::holds_alternative<int>(like)) {
    if (!j.is_number_integer()) throw rpt::Error(where + ": value must be an integer");
    return IntOf(j, where, "value");
  }
  if (std::holds_alternative<double>(like)) {
    if (!j.is_number()) throw rpt::Error(where + ": value must be a number");
    return j.get<double>();
  }
  if (!j.is_string()) throw rpt::Error(where + ": value must be a text");
  return j.get<std::string>();
}

Control ParseControl(const json& j, const std::string& panel_where) {
  Control c;
  if (!j.contains("id") || !j["id"].is_number_integer())
    throw rpt::Error(panel_where + ": a control has no number (\"id\")");
  c.id = IntOf(j["id"], panel_where, "id");
  // Errors before this point can name just the panel; from here on they carry the control number
  // too.
  std::string where = panel_where + ", control " + std::to_string(c.id);
  std::string kind = j.value("kind", "");
  auto it = KindNames().find(kind);
  if (it == KindNames().end()) throw rpt::Error(where + ": unknown control kind \"" + kind + "\"");
  c.kind = it->second;
  c.constant = j.value("constant", "");
  c.label = j.value("label", "");
  c.group = j.value("group", "");
  c.unit = j.value("unit", "");
  c.width_text = j.value("width_text", "");
  // The default goes in first because ParseValue takes the expected type from it.
  c.value = DefaultValue(c.kind);
  if (j.contains("value")) c.value = ParseValue(j["value"], c.value, where);
  c.min = j.value("min", 0.0);
  c.max = j.value("max", 0.0);
  c.precision = IntField(j, "precision", 2, where);
  c.read_only = j.value("read_only", false);
  c.dimmed = j.value("dimmed", false);
  c.visible = j.value("visible", true);
  c.text_color = IntField(j, "text_color", 0, where);
  c.on_text = j.value("on_text", std::string("On"));
  c.off_text = j.value("off_text", std::string("Off"));
  c.callback_name = j.value("callback", "");
  c.interval = j.value("interval", 1.0);
  c.enabled = j.value("enabled", true);
  if (c.kind == ControlKind::kTimer && c.interval <= 0)
    throw rpt::Error(where + ": a timer interval must be positive");
  if (c.kind == ControlKind::kTable) {
    c.rows = IntField(j, "rows", 0, where);
    if (c.rows <= 0) throw rpt::Error(where + ": a table needs a positive number of rows");
    if (c.rows > kMaxTableRows)
      throw rpt::Error(where + ": a table has at most " + std::to_string(kMaxTableRows) + " rows");
    if (!j.contains("columns") || !j["columns"].is_array() || j["columns"].empty())
      throw rpt::Error(where + ": a table needs its columns");
    if (j["columns"].size() > static_cast<std::size_t>(kMaxTableColumns))
      throw rpt::Error(where + ": a table has at most " + std::to_string(kMaxTableColumns) +
                       " columns");
    for (const json& col : j["columns"]) {
      TableColumn tc;
      tc.label = col.value("label", "");
      tc.type = ParseCellType(col.value("type", "text"), where);
      tc.width = IntField(col, "width", 80, where);
      tc.precision = IntField(col, "precision", 2, where);
      c.columns.push_back(tc);
    }
    if (j.contains("row_labels")) {
      c.row_labels = j["row_labels"].get<std::vector<std::string>>();
      if (static_cast<int>(c.row_labels.size()) != c.rows)
        throw rpt::Error(where + ": one row label per row is needed");
    }
    // Needs rows and columns settled. The grid gets its full size now, filled with typed defaults,
    // so that an initial value has a cell to go to and FindCell can index by the declared shape.
    c.cells.assign(c.rows, {});
    for (auto& row : c.cells) {
      for (const auto& col : c.columns) row.push_back(Cell{CellDefault(col.type), 0});
    }
    if (j.contains("cells")) {
      // Initial cell values: [[row, column, value], ...]
      for (const json& cell : j["cells"]) {
        if (!cell.is_array() || cell.size() != 3) throw rpt::Error(where + ": bad initial cell");
        const int row = IntOf(cell[0], where, "cells"), col = IntOf(cell[1], where, "cells");
        // Row and column count from 1. In a table of 10 rows, [2, 1, 5.5] sets cells[1][0] and
        // needs a double column; row 0 or 11 is refused. A cell listed twice keeps the later
        // value.
        if (row < 1 || row > c.rows || col < 1 || col > static_cast<int>(c.columns.size()))
          throw rpt::Error(where + ": initial cell outside the table");
        Cell& target = c.cells[row - 1][col - 1];
        target.value = ParseValue(cell[2], target.value, where);
      }
    }
  }
  if (c.kind == ControlKind::kRing) {
    if (!j.contains("items") || !j["items"].is_array() || j["items"].empty())
      throw rpt::Error(where + ": a ring needs its items");
    for (const json& item : j["items"]) {
      if (!item.is_object() || !item.contains("value") || !item["value"].is_number_integer())
        throw rpt::Error(where + ": a ring item needs a label and an integer value");
      c.items.emplace_back(item.value("label", ""), item["value"].get<int>());
    }
  }
  if (c.kind == ControlKind::kActiveX) {
    c.component = j.value("component", "");
    if (c.component.empty()) throw rpt::Error(where + ": an ActiveX container names no component");
  }
  return c;
}

}  // namespace

// The pointer leads into the panel's own map: it survives the adding of other controls, but not
// the end of the panel.
Control* Panel::Find(int id) {
  auto it = controls.find(id);
  return it == controls.end() ? nullptr : &it->second;
}

std::vector<Panel> ParsePanelDescription(const std::string& text, const std::string& file_name) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {  // also a number too large for a double
    throw rpt::Error(file_name + ": not a panel description: " + e.what());
  }
  if (!doc.is_object() || !doc.contains("panels") || !doc["panels"].is_array())
    throw rpt::Error(file_name + ": no \"panels\" list");
  std::vector<Panel> panels;
  std::set<int> resources;
  // The JSON library throws its own exceptions on a field of the wrong type, such as a title given
  // as a number. They become rpt::Error here, the type LoadPanel catches; the checks inside throw
  // it directly.
  try {
    for (const json& pj : doc["panels"]) {
      Panel p;
      p.resource = IntField(pj, "resource", 0, file_name + ": a panel");
      std::string where = file_name + ": panel " + std::to_string(p.resource);
      if (p.resource <= 0) throw rpt::Error(file_name + ": a panel has no resource number");
      // LoadPanel takes the first panel with the wanted resource number, so a second one could not
      // be reached.
      if (!resources.insert(p.resource).second)
        throw rpt::Error(where + ": resource number used twice");
      p.constant = pj.value("constant", "");
      p.title = pj.value("title", "");
      p.width = IntField(pj, "width", 800, where);
      p.height = IntField(pj, "height", 600, where);
      for (const json& gj : pj.value("groups", json::array())) {
        PanelGroup g;
        g.name = gj.value("name", "");
        g.row = IntField(gj, "row", 0, where);
        g.column = IntField(gj, "column", 0, where);
        g.row_span = IntField(gj, "row_span", 1, where);
        g.column_span = IntField(gj, "column_span", 1, where);
        g.columns = IntField(gj, "columns", 2, where);
        p.groups.push_back(g);
      }
      for (const json& cj : pj.value("controls", json::array())) {
        Control c = ParseControl(cj, where);
        // Checked before storing, as emplace would silently keep the first control while order
        // listed the number twice.
        if (p.controls.count(c.id))
          throw rpt::Error(where + ", control " + std::to_string(c.id) + ": number used twice");
        // The map sorts by number, so the file's sequence survives in order alone.
        p.order.push_back(c.id);
        p.controls.emplace(c.id, std::move(c));
      }
      panels.push_back(std::move(p));
    }
  } catch (const json::exception& e) {
    throw rpt::Error(file_name + ": malformed panel description: " + e.what());
  }
  return panels;
}

std::vector<Panel> ReadPanelDescription(const std::string& path) {
  rpt::CheckInputFile(path, rpt::kMaxPanelFileBytes, "panel description");
  // Binary mode hands the parser the bytes as stored, without line-end conversion.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw rpt::Error(path + ": panel description not found");
  std::stringstream ss;
  ss << in.rdbuf();
  return ParsePanelDescription(ss.str(), path);
}

}  // namespace platform
