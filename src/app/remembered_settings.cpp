#include "app/remembered_settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include "acquisition/acquisition_state.h"
#include "app/run_state.h"
#include "platform/userint.h"

namespace app {

namespace {

using platform::Cell;
using platform::CellType;
using platform::Control;
using platform::ControlKind;
using platform::Value;

// One remembered control or table cell and the description's value of it.
struct Noted {
  int panel = 0;
  int control = 0;
  int row = 0, column = 0;  // 0 for a control that is not a table
  Value value;
};

struct State {
  std::vector<Noted> defaults;
  SettingsStore* store = nullptr;
};

State& state() {
  static State s;
  return s;
}

bool IsRemembered(const Control& c) {
  if (c.read_only) return false;
  return c.kind == ControlKind::kNumericInt || c.kind == ControlKind::kNumericDouble ||
         c.kind == ControlKind::kTable;
}

std::string ToText(const Value& v) {
  if (const int* i = std::get_if<int>(&v)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&v)) {
    // Shortest text that reads back as the same double, with a decimal point
    // whatever the locale.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, *d);
    return std::string(buffer, r.ptr);
  }
  return std::get<std::string>(v);
}

// The stored text as a value of the same type as like, or nullopt with why.
std::optional<Value> FromText(const std::string& text, const Value& like, std::string* why) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (std::holds_alternative<int>(like)) {
    int i = 0;
    const auto r = std::from_chars(first, last, i);
    if (r.ec != std::errc() || r.ptr != last || text.empty()) {
      *why = "not a whole number";
      return std::nullopt;
    }
    return Value{i};
  }
  if (std::holds_alternative<double>(like)) {
    double d = 0.0;
    const auto r = std::from_chars(first, last, d);
    if (r.ec != std::errc() || r.ptr != last || text.empty() || !std::isfinite(d)) {
      *why = "not a finite number";
      return std::nullopt;
    }
    return Value{d};
  }
  return Value{text};
}

bool InRange(const Control& c, const Value& v) {
  if (!(c.max > c.min)) return true;
  const double x = std::holds_alternative<int>(v) ? std::get<int>(v) : std::get<double>(v);
  return x >= c.min && x <= c.max;
}

const Value* CellValue(const Control& c, int row, int column) {
  if (row < 1 || column < 1 || row > static_cast<int>(c.cells.size())) return nullptr;
  const auto& cells = c.cells[row - 1];
  if (column > static_cast<int>(cells.size())) return nullptr;
  return &cells[column - 1].value;
}

std::string PanelConstant(int panel) {
  const platform::Panel* p = platform::FindPanel(panel);
  return p == nullptr ? std::string() : p->constant;
}

// Sets a control's value as typing it would, without counting as typed: the
// control's callback runs so that what follows the value follows it.
void Put(int panel, int control, const Value& v) {
  std::visit([&](const auto& x) { SetCtrlVal(panel, control, x); }, v);
  const Control* c = platform::FindControl(panel, control);
  if (c != nullptr && c->callback != nullptr) {
    c->callback(panel, control, EVENT_COMMIT, nullptr, 0, 0);
  }
}

void PutCell(int panel, int control, int row, int column, const Value& v) {
  std::visit([&](const auto& x) { SetTableCellVal(panel, control, MakePoint(column, row), x); }, v);
}

const Noted* FindNoted(int panel, int control, int row, int column) {
  for (const Noted& n : state().defaults) {
    if (n.panel == panel && n.control == control && n.row == row && n.column == column) return &n;
  }
  return nullptr;
}

// The operator changed a control or a cell: its value is stored, or its key
// removed when it is the description's value again.
void Record(int panel, int control, Point cell) {
  SettingsStore* store = state().store;
  const Control* c = platform::FindControl(panel, control);
  if (store == nullptr || c == nullptr || !IsRemembered(*c)) return;
  const bool is_cell = c->kind == ControlKind::kTable;
  const int row = is_cell ? cell.y : 0, column = is_cell ? cell.x : 0;
  const Value* now = is_cell ? CellValue(*c, row, column) : &c->value;
  const Noted* noted = FindNoted(panel, control, row, column);
  if (now == nullptr || noted == nullptr) return;
  const std::string key =
      is_cell ? SettingKey(panel, control, row, column) : SettingKey(panel, control);
  if (*now == noted->value) {
    store->Remove(key);
  } else {
    store->Set(key, ToText(*now));
  }
}

}  // namespace

std::string SettingKey(int panel, int control) {
  const Control* c = platform::FindControl(panel, control);
  return PanelConstant(panel) + "/" + (c == nullptr ? std::to_string(control) : c->constant);
}

std::string SettingKey(int panel, int control, int row, int column) {
  return SettingKey(panel, control) + "/" + std::to_string(row) + "/" + std::to_string(column);
}

void NoteDescriptionValues() {
  DetachSettings();
  state().defaults.clear();
  for (int panel : {panelHandle, mcPanelHandle, resPanelHandle}) {
    const platform::Panel* p = platform::FindPanel(panel);
    if (p == nullptr) continue;
    for (int id : p->order) {
      const Control& c = p->controls.at(id);
      if (!IsRemembered(c)) continue;
      if (c.kind != ControlKind::kTable) {
        state().defaults.push_back({panel, id, 0, 0, c.value});
        continue;
      }
      for (std::size_t r = 0; r < c.cells.size(); ++r) {
        for (std::size_t k = 0; k < c.cells[r].size(); ++k) {
          // Text columns are what the station writes itself (the serial
          // numbers it reads from the detectors), not settings: "Restore
          // defaults" must leave them as they are.
          if (k < c.columns.size() && c.columns[k].type == CellType::kText) continue;
          state().defaults.push_back(
              {panel, id, static_cast<int>(r + 1), static_cast<int>(k + 1), c.cells[r][k].value});
        }
      }
    }
  }
}

AppliedSettings AttachSettings(SettingsStore& store) {
  AppliedSettings result;
  auto ignore = [&](const std::string& key, const std::string& text, const std::string& why) {
    result.ignored.push_back(key + " = \"" + text + "\": " + why);
    std::fprintf(stderr, "rpt-station: remembered setting %s = \"%s\" ignored (%s)\n", key.c_str(),
                 text.c_str(), why.c_str());
  };
  // The stored cells of one table row, checked together before any is set.
  struct PendingCell {
    const Noted* noted;
    Value value;
  };
  std::map<std::pair<int, int>, std::vector<PendingCell>> rows;
  std::map<std::pair<int, int>, bool> row_ok;
  for (const Noted& n : state().defaults) {
    const bool is_cell = n.row != 0;
    const std::string key =
        is_cell ? SettingKey(n.panel, n.control, n.row, n.column) : SettingKey(n.panel, n.control);
    const std::optional<std::string> text = store.Get(key);
    if (!text) continue;
    const Control* c = platform::FindControl(n.panel, n.control);
    std::string why;
    std::optional<Value> v = FromText(*text, n.value, &why);
    if (v && !is_cell && !InRange(*c, *v)) {
      why = "outside " + ToText(Value{c->min}) + " to " + ToText(Value{c->max});
      v.reset();
    }
    if (is_cell) {
      const auto row = std::make_pair(n.panel * 1000 + n.control, n.row);
      if (!row_ok.count(row)) row_ok[row] = true;
      if (!v) {
        ignore(key, *text, why + "; the row keeps the description's values");
        row_ok[row] = false;
      } else {
        rows[row].push_back({&n, *v});
      }
      continue;
    }
    if (!v) {
      ignore(key, *text, why);
      continue;
    }
    Put(n.panel, n.control, *v);
    ++result.applied;
  }
  for (const auto& [row, cells] : rows) {
    if (!row_ok[row]) continue;
    for (const PendingCell& p : cells) {
      PutCell(p.noted->panel, p.noted->control, p.noted->row, p.noted->column, p.value);
      ++result.applied;
    }
  }
  state().store = &store;
  platform::SetInputObserver(&Record);
  return result;
}

void DetachSettings() {
  state().store = nullptr;
  platform::SetInputObserver(nullptr);
}

bool RestoreDefaults() {
  // The settings a run reads stay as they are while it runs: readings, a
  // fast run, or a command that dims its panel.
  if (Readings != 0 || acquisition::FastRunActive()) return false;
  for (int panel : {panelHandle, mcPanelHandle, resPanelHandle}) {
    const platform::Panel* p = platform::FindPanel(panel);
    if (p != nullptr && p->dimmed) return false;
  }
  for (const Noted& n : state().defaults) {
    if (platform::FindControl(n.panel, n.control) == nullptr) continue;
    if (n.row != 0) {
      PutCell(n.panel, n.control, n.row, n.column, n.value);
    } else {
      Put(n.panel, n.control, n.value);
    }
  }
  if (state().store != nullptr) state().store->Clear();
  return true;
}

}  // namespace app
