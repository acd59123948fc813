/*
 * Implements the panel calls on top of one shared Runtime: the program and the operator change the
 * same model of panels, and the backend is told afterwards which panel or control has changed.
 * Program writes go through SetValue and SetCell; operator input goes through OperateControl and
 * OperateTableCell, which add the input check, the commit callback and the observer. Access to the
 * model is bound to a single interface thread. Callbacks must be registered before LoadPanel,
 * which binds them by name. Failures come back as status codes, and LoadPanel keeps a text for
 * LastLoadError.
 */
#include "platform/userint.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/activex.h"
#include "platform/headless.h"
#include "platform/paths.h"
#include "platform/uir_loader.h"
#include "util/error.h"

namespace platform {
namespace {

// Handles count up from 1 and are not handed out again, even after ResetRuntime, so a handle kept
// from a discarded panel finds nothing instead of another panel. 0 stays free to mean "no parent".
// The backend is borrowed, not owned.
struct Runtime {
  std::map<int, Panel> panels;
  int next_handle = 1;
  std::map<std::string, CtrlCallbackPtr> callbacks;
  std::string resource_directory = ".";
  std::string last_load_error;
  Backend* backend = nullptr;
  int thread_priority = 0;
  unsigned timer_resolution = 0;
  InputObserver input_observer;
};

// The user-interface thread: the first to touch the run-time after start-up
// or ResetRuntime. Unless built with RPT_THREAD_CHECK=OFF, the program stops
// at once when another thread touches the panel model (see the thread rule
// in userint.h): the check is one atomic load on the way to the model, and a
// panel call from a worker otherwise shows as nothing worse than a flicker
// until the day it corrupts a table. The rest of the run-time (backend,
// popups, posting to the interface) serves any thread.
std::atomic<std::thread::id> interface_thread{};

// Asking also claims an unowned interface role, so the first model access of a run passes.
void CheckInterfaceThread() {
#if RPT_THREAD_CHECK
  if (!OnInterfaceThread()) {
    std::fprintf(stderr, "panel run-time called off the user-interface thread\n");
    std::abort();
  }
#endif
}

Runtime& rt() {
  static Runtime runtime;
  return runtime;
}

// The panel model itself: every panel, control and cell is reached through here.
std::map<int, Panel>& Model() {
  CheckInterfaceThread();
  return rt().panels;
}

// Serves while no backend is set, so the run-time works without a screen. What it has recorded
// lasts across ResetRuntime.
HeadlessBackend& DefaultBackend() {
  static HeadlessBackend backend;
  return backend;
}

// Hands over just the numbers, so the change must be in the model before this is called.
void NotifyControl(int panel, int control) { GetBackend().ControlChanged(panel, control); }

// A ring counts as numeric because its value is the chosen item's int. Command buttons, tables,
// timers and ActiveX containers are in neither group, which makes SetValue refuse them.
bool IsNumeric(ControlKind k) {
  return k == ControlKind::kNumericInt || k == ControlKind::kNumericDouble ||
         k == ControlKind::kBinarySwitch || k == ControlKind::kToggleButton ||
         k == ControlKind::kRing;
}

bool IsText(ControlKind k) { return k == ControlKind::kString || k == ControlKind::kTextMessage; }

// Stores v into target, converting between int and double; texts only into texts.
bool Assign(Value& target, const Value& v) {
  // The target keeps its type whatever is written. A double put into an int loses its fraction
  // toward zero: 2.9 gives 2, -2.9 gives -2. A text against a number fails and leaves the target
  // as it was.
  if (std::holds_alternative<std::string>(target) != std::holds_alternative<std::string>(v))
    return false;
  if (std::holds_alternative<int>(target)) {
    target =
        std::holds_alternative<int>(v) ? std::get<int>(v) : static_cast<int>(std::get<double>(v));
  } else if (std::holds_alternative<double>(target)) {
    target = std::holds_alternative<double>(v) ? std::get<double>(v)
                                               : static_cast<double>(std::get<int>(v));
  } else {
    target = v;
  }
  return true;
}

// The program's way in: the dimmed and read-only states and the control's range are not looked at,
// since indicators are written here too. The backend is notified on success only.
int SetValue(int panel, int control, const Value& v) {
  Control* c = FindControl(panel, control);
  if (c == nullptr) return FindPanel(panel) ? UIE_BAD_CONTROL : UIE_BAD_HANDLE;
  if (!IsNumeric(c->kind) && !IsText(c->kind)) return UIE_BAD_TYPE;
  if (!Assign(c->value, v)) return UIE_BAD_TYPE;
  NotifyControl(panel, control);
  return 0;
}

// The probe carries the caller's type, so Assign does the conversion: a double control at 3.7 read
// into an int gives 3. *out is written last and keeps its old content on failure.
template <class T>
int GetValue(int panel, int control, T* out) {
  Control* c = FindControl(panel, control);
  if (c == nullptr) return FindPanel(panel) ? UIE_BAD_CONTROL : UIE_BAD_HANDLE;
  if (out == nullptr) return UIE_BAD_TYPE;
  Value probe = T{};
  if (!Assign(probe, c->value)) return UIE_BAD_TYPE;
  *out = std::get<T>(probe);
  return 0;
}

// x is the column and y the row, both from 1: Point{3, 2} is cells[1][2]. *status is set on each
// path, and a null result means it holds the reason. A control that is no table gives the same
// status as a cell outside one.
Cell* FindCell(int panel, int control, Point p, int* status) {
  Control* c = FindControl(panel, control);
  if (c == nullptr) {
    *status = FindPanel(panel) ? UIE_BAD_CONTROL : UIE_BAD_HANDLE;
    return nullptr;
  }
  if (c->kind != ControlKind::kTable || p.y < 1 || p.y > c->rows || p.x < 1 ||
      p.x > static_cast<int>(c->columns.size())) {
    *status = UIE_BAD_TYPE;
    return nullptr;
  }
  *status = 0;
  return &c->cells[p.y - 1][p.x - 1];
}

// The cell keeps its column's type: 7 in a double column is stored as 7.0, 7.8 in an int column as
// 7, and a text column refuses both. The backend hears of the whole control, not of the cell.
int SetCell(int panel, int control, Point p, const Value& v) {
  int status = 0;
  Cell* cell = FindCell(panel, control, p, &status);
  if (cell == nullptr) return status;
  if (!Assign(cell->value, v)) return UIE_BAD_TYPE;
  NotifyControl(panel, control);
  return 0;
}

template <class T>
int GetCell(int panel, int control, Point p, T* out) {
  int status = 0;
  Cell* cell = FindCell(panel, control, p, &status);
  if (cell == nullptr) return status;
  if (out == nullptr) return UIE_BAD_TYPE;
  Value probe = T{};
  if (!Assign(probe, cell->value)) return UIE_BAD_TYPE;
  *out = std::get<T>(probe);
  return 0;
}

bool TakesInput(int panel, const Control& c) {
  if (c.dimmed || !c.visible || c.read_only) return false;
  // A dimmed panel takes no input; its child panels keep theirs, as the
  // calibration and results panels must while the acquisition panel is dimmed.
  Panel* p = FindPanel(panel);
  return p != nullptr && !p->dimmed;
}

// callbackData is null and both event data are 0 for each event fired here, and the callback's
// return value is ignored.
void Fire(int panel, Control& c, int event) {
  if (c.callback != nullptr) c.callback(panel, c.id, event, nullptr, 0, 0);
}

}  // namespace

// LoadPanel copies the pointer into the control, so registering or replacing a name later changes
// nothing for panels already loaded.
void RegisterCallback(const std::string& name, CtrlCallbackPtr callback) {
  rt().callbacks[name] = callback;
}

void ClearCallbacks() { rt().callbacks.clear(); }

void SetResourceDirectory(const std::string& directory) { rt().resource_directory = directory; }

// Refers to the live text, which the next LoadPanel or ResetRuntime clears; copy it to keep it.
const std::string& LastLoadError() { return rt().last_load_error; }

// The pointer is kept, not the object: the backend must live until it is replaced. Null returns to
// the headless default.
void SetBackend(Backend* backend) { rt().backend = backend; }

Backend& GetBackend() { return rt().backend != nullptr ? *rt().backend : DefaultBackend(); }

// More than a query: while no thread owns the interface, the caller becomes its owner. A worker
// asking first would take the role, and the main thread's next panel call would then fail the
// check.
bool OnInterfaceThread() {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id owner = interface_thread.load();
  if (owner == self) return true;
  // Unclaimed: the first thread to ask becomes the interface thread.
  return owner == std::thread::id{} && interface_thread.compare_exchange_strong(owner, self);
}

// Moves the interface role to the calling thread, whoever held it. Callbacks, the resource
// directory, the backend and the handle counter are kept: if the last handle was 3, the next panel
// gets 4.
void ResetRuntime() {
  interface_thread.store(std::this_thread::get_id());
  rt().panels.clear();
  ReleaseActiveXObjects();
  rt().last_load_error.clear();
  rt().thread_priority = 0;
  rt().timer_resolution = 0;
  rt().input_observer = nullptr;
}

void SetInputObserver(InputObserver observer) { rt().input_observer = std::move(observer); }

// Loading or discarding other panels leaves the pointer valid, since map entries do not move;
// discarding this one ends it.
Panel* FindPanel(int panel) {
  auto& panels = Model();
  auto it = panels.find(panel);
  return it == panels.end() ? nullptr : &it->second;
}

Control* FindControl(int panel, int control) {
  Panel* p = FindPanel(panel);
  return p == nullptr ? nullptr : p->Find(control);
}

// A copy in ascending order, which is load order as handles only grow. The caller may discard
// panels while walking it.
std::vector<int> PanelHandles() {
  std::vector<int> handles;
  for (const auto& [h, p] : Model()) handles.push_back(h);
  return handles;
}

// Acts as the operator would: store, coerce, notify, commit callback, then observer. False means
// the input was not taken (unknown, dimmed, hidden, read-only or wrong type), and no callback has
// run. A command button skips the value and the observer.
bool OperateControl(int panel, int control, const Value& value) {
  Control* c = FindControl(panel, control);
  if (c == nullptr || !TakesInput(panel, *c)) return false;
  if (c->kind != ControlKind::kCommandButton) {
    Value v = value;
    if (!Assign(c->value, v)) return false;
    // Equal bounds mean no limit. With a range of 0 to 100, 250 becomes 100 and -5 becomes 0. The
    // backend is notified after this, so it finds the coerced value.
    if (c->max > c->min && !std::holds_alternative<std::string>(c->value)) {
      // Operator entries are coerced into the control's range.
      if (std::holds_alternative<int>(c->value)) {
        int& i = std::get<int>(c->value);
        i = std::max(static_cast<int>(c->min), std::min(static_cast<int>(c->max), i));
      } else {
        double& d = std::get<double>(c->value);
        d = std::max(c->min, std::min(c->max, d));
      }
    }
    NotifyControl(panel, control);
  }
  // The callback may discard the panel: nothing of c is read after it.
  const bool holds_value = c->kind != ControlKind::kCommandButton;
  Fire(panel, *c, EVENT_COMMIT);
  // A copy: the observer may be replaced from within (a restart).
  if (holds_value && rt().input_observer) {
    InputObserver observer = rt().input_observer;
    observer(panel, control, Point{});
  }
  return true;
}

// A command button ignores the 0. On a numeric it is a real entry of 0, coerced like others (a
// range of 5 to 10 gives 5), and a text control refuses it.
bool OperateControl(int panel, int control) { return OperateControl(panel, control, Value{0}); }

bool OperateTableCell(int panel, int control, Point cell, const Value& value) {
  Control* c = FindControl(panel, control);
  if (c == nullptr || !TakesInput(panel, *c)) return false;
  // SetCell checks the kind and the bounds and stores the value before the callback runs, so the
  // callback reads the new cell. Unlike a numeric control, a cell has no range to be coerced into.
  if (SetCell(panel, control, cell, value) != 0) return false;
  Fire(panel, *c, EVENT_COMMIT);
  if (rt().input_observer) {
    InputObserver observer = rt().input_observer;
    observer(panel, control, cell);
  }
  return true;
}

// A tick for a discarded panel or a timer switched off meanwhile is dropped. Being dimmed or
// hidden does not stop a timer.
void TickTimer(int panel, int control) {
  Control* c = FindControl(panel, control);
  if (c == nullptr || c->kind != ControlKind::kTimer || !c->enabled) return;
  Fire(panel, *c, EVENT_TIMER_TICK);
}

// work may run on a thread of its own, where a panel call would stop the program; it should reach
// the panels through PostToInterface, or leave them to done.
void RunLongTask(const std::string& title, std::function<void(TaskProgress&)> work,
                 std::function<void()> done) {
  GetBackend().RunTask(title, std::move(work), std::move(done));
}

void PostToInterface(std::function<void()> f) { GetBackend().Post(std::move(f)); }

int LastThreadPriority() { return rt().thread_priority; }
unsigned LastTimerResolution() { return rt().timer_resolution; }

}  // namespace platform

using namespace platform;

namespace {

// Every call returns its status; the program looks at those that matter. A
// debug build also prints each failing one, so that a wrong number or type
// in the glue shows up at once instead of as a control that never changes.
int Logged(const char* call, int status) {
#ifndef NDEBUG
  if (status < 0) std::fprintf(stderr, "rpt: %s returned status %d\n", call, status);
#endif
  return status;
}

}  // namespace

Point MakePoint(int x, int y) { return Point{x, y}; }

// Packs 0xRRGGBB: (255, 128, 0) gives 0xFF8000. A component beyond a byte wraps instead of
// spilling into its neighbour, so 300 counts as 44.
int MakeColor(int red, int green, int blue) {
  return ((red & 0xFF) << 16) | ((green & 0xFF) << 8) | (blue & 0xFF);
}

// The description is read anew at each call and parsed whole, so a fault in one panel also stops
// the loading of the others.
int LoadPanel(int parentPanel, const char* fileName, int resourceId) {
  Runtime& r = rt();
  r.last_load_error.clear();
  if (fileName == nullptr) return Logged("LoadPanel", UIE_FILE_NOT_FOUND);
  std::filesystem::path path(fileName);
  if (path.is_relative()) path = std::filesystem::path(r.resource_directory) / path;
  if (parentPanel != 0 && FindPanel(parentPanel) == nullptr) {
    r.last_load_error = "parent panel " + std::to_string(parentPanel) + " does not exist";
    return Logged("LoadPanel", UIE_BAD_HANDLE);
  }
  std::vector<Panel> panels;
  try {
    panels = ReadPanelDescription(path.string());
  } catch (const rpt::Error& e) {
    r.last_load_error = e.what();
    // The reader throws one type for both cases; the file's existence tells a missing description
    // from a broken one.
    return Logged("LoadPanel", std::filesystem::exists(path) ? UIE_BAD_FILE : UIE_FILE_NOT_FOUND);
  }
  for (Panel& p : panels) {
    if (p.resource != resourceId) continue;
    // Callbacks are bound before a handle is taken or the model is touched, so an unknown name
    // leaves no half-built panel behind.
    for (auto& [id, c] : p.controls) {
      if (c.callback_name.empty()) continue;
      auto it = r.callbacks.find(c.callback_name);
      if (it == r.callbacks.end()) {
        r.last_load_error = path.string() + ": panel " + std::to_string(resourceId) + ", control " +
                            std::to_string(id) + ": unknown callback \"" + c.callback_name + "\"";
        return Logged("LoadPanel", UIE_BAD_FILE);
      }
      c.callback = it->second;
    }
    int handle = r.next_handle++;
    p.handle = handle;
    p.parent = parentPanel;
    // p must not be read after the move; the stored panel is used instead. ActiveX objects are
    // made once the panel is in the model, and the backend is told last, when their handles are in
    // place.
    auto [it, inserted] = Model().emplace(handle, std::move(p));
    for (auto& [id, c] : it->second.controls) {
      if (c.kind == ControlKind::kActiveX)
        c.object_handle = CreateActiveXObject(c.component, handle, id);
    }
    GetBackend().PanelChanged(handle);
    return Logged("LoadPanel", handle);
  }
  r.last_load_error =
      path.string() + ": no panel with resource number " + std::to_string(resourceId);
  return Logged("LoadPanel", UIE_BAD_FILE);
}

int DisplayPanel(int panel) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return Logged("DisplayPanel", UIE_BAD_HANDLE);
  p->displayed = true;
  GetBackend().PanelChanged(panel);
  return Logged("DisplayPanel", 0);
}

int HidePanel(int panel) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return Logged("HidePanel", UIE_BAD_HANDLE);
  p->displayed = false;
  GetBackend().PanelChanged(panel);
  return Logged("HidePanel", 0);
}

int DiscardPanel(int panel) {
  if (FindPanel(panel) == nullptr) return Logged("DiscardPanel", UIE_BAD_HANDLE);
  // The panel is gone before the backend hears of it, so a lookup of the handle then finds
  // nothing. Pointers to the panel or its controls end here as well.
  Model().erase(panel);
  GetBackend().PanelChanged(panel);
  return Logged("DiscardPanel", 0);
}

// ATTR_VISIBLE on a panel is the same flag that DisplayPanel and HidePanel set. An unknown
// attribute changes nothing and notifies nobody.
int SetPanelAttribute(int panel, int attribute, int value) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return Logged("SetPanelAttribute", UIE_BAD_HANDLE);
  if (attribute == ATTR_DIMMED) {
    p->dimmed = value != 0;
  } else if (attribute == ATTR_VISIBLE) {
    p->displayed = value != 0;
  } else {
    return Logged("SetPanelAttribute", UIE_BAD_TYPE);
  }
  GetBackend().PanelChanged(panel);
  return Logged("SetPanelAttribute", 0);
}

int GetPanelAttribute(int panel, int attribute, int* value) {
  Panel* p = FindPanel(panel);
  if (p == nullptr) return Logged("GetPanelAttribute", UIE_BAD_HANDLE);
  if (value == nullptr) return Logged("GetPanelAttribute", UIE_BAD_TYPE);
  if (attribute == ATTR_DIMMED) {
    *value = p->dimmed;
  } else if (attribute == ATTR_VISIBLE) {
    *value = p->displayed;
  } else {
    return Logged("GetPanelAttribute", UIE_BAD_TYPE);
  }
  return Logged("GetPanelAttribute", 0);
}

int SetCtrlVal(int panel, int control, int value) { return SetValue(panel, control, value); }
int SetCtrlVal(int panel, int control, double value) { return SetValue(panel, control, value); }
int SetCtrlVal(int panel, int control, const char* value) {
  // Null counts as an empty text, as building a std::string from a null pointer is undefined.
  return Logged("SetCtrlVal", SetValue(panel, control, std::string(value == nullptr ? "" : value)));
}
int SetCtrlVal(int panel, int control, const std::string& value) {
  return Logged("SetCtrlVal", SetValue(panel, control, value));
}
int GetCtrlVal(int panel, int control, int* value) { return GetValue(panel, control, value); }
int GetCtrlVal(int panel, int control, double* value) { return GetValue(panel, control, value); }
int GetCtrlVal(int panel, int control, std::string* value) {
  return Logged("GetCtrlVal", GetValue(panel, control, value));
}

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
  Control* c = FindControl(panel, control);
  if (c == nullptr)
    return Logged("SetCtrlAttribute", FindPanel(panel) ? UIE_BAD_CONTROL : UIE_BAD_HANDLE);
  switch (attribute) {
    case ATTR_DIMMED:
      c->dimmed = value != 0;
      break;
    case ATTR_VISIBLE:
      c->visible = value != 0;
      break;
    case ATTR_TEXT_COLOR:
      c->text_color = value;
      break;
    case ATTR_ENABLED:
      // Timer settings are reported through TimerChanged and return early; the other attributes
      // share the ControlChanged notice at the end.
      if (c->kind != ControlKind::kTimer) return Logged("SetCtrlAttribute", UIE_BAD_TYPE);
      c->enabled = value != 0;
      GetBackend().TimerChanged(panel, control);
      return Logged("SetCtrlAttribute", 0);
    // The two overloads cannot bounce a call between them: this one forwards ATTR_INTERVAL alone,
    // and the double one forwards all but that.
    case ATTR_INTERVAL:
      return Logged("SetCtrlAttribute",
                    SetCtrlAttribute(panel, control, attribute, static_cast<double>(value)));
    default:
      return Logged("SetCtrlAttribute", UIE_BAD_TYPE);
  }
  NotifyControl(panel, control);
  return Logged("SetCtrlAttribute", 0);
}

int SetCtrlAttribute(int panel, int control, int attribute, double value) {
  if (attribute != ATTR_INTERVAL) {
    return Logged("SetCtrlAttribute",
                  SetCtrlAttribute(panel, control, attribute, static_cast<int>(value)));
  }
  Control* c = FindControl(panel, control);
  if (c == nullptr)
    return Logged("SetCtrlAttribute", FindPanel(panel) ? UIE_BAD_CONTROL : UIE_BAD_HANDLE);
  if (c->kind != ControlKind::kTimer) return Logged("SetCtrlAttribute", UIE_BAD_TYPE);
  c->interval = value;
  GetBackend().TimerChanged(panel, control);
  return Logged("SetCtrlAttribute", 0);
}

// ATTR_INTERVAL is refused here: it is kept in seconds as a double and read through the double
// overload.
int GetCtrlAttribute(int panel, int control, int attribute, int* value) {
  Control* c = FindControl(panel, control);
  if (c == nullptr)
    return Logged("GetCtrlAttribute", FindPanel(panel) ? UIE_BAD_CONTROL : UIE_BAD_HANDLE);
  if (value == nullptr) return Logged("GetCtrlAttribute", UIE_BAD_TYPE);
  switch (attribute) {
    case ATTR_DIMMED:
      *value = c->dimmed;
      return Logged("GetCtrlAttribute", 0);
    case ATTR_VISIBLE:
      *value = c->visible;
      return Logged("GetCtrlAttribute", 0);
    case ATTR_TEXT_COLOR:
      *value = c->text_color;
      return Logged("GetCtrlAttribute", 0);
    case ATTR_ENABLED:
      *value = c->enabled;
      return Logged("GetCtrlAttribute", 0);
    default:
      return Logged("GetCtrlAttribute", UIE_BAD_TYPE);
  }
}

int GetCtrlAttribute(int panel, int control, int attribute, double* value) {
  Control* c = FindControl(panel, control);
  if (c == nullptr)
    return Logged("GetCtrlAttribute", FindPanel(panel) ? UIE_BAD_CONTROL : UIE_BAD_HANDLE);
  if (value == nullptr || attribute != ATTR_INTERVAL || c->kind != ControlKind::kTimer)
    return Logged("GetCtrlAttribute", UIE_BAD_TYPE);
  *value = c->interval;
  return Logged("GetCtrlAttribute", 0);
}

int SetTableCellVal(int panel, int control, Point cell, int value) {
  return Logged("SetTableCellVal", SetCell(panel, control, cell, value));
}
int SetTableCellVal(int panel, int control, Point cell, double value) {
  return Logged("SetTableCellVal", SetCell(panel, control, cell, value));
}
int SetTableCellVal(int panel, int control, Point cell, const char* value) {
  return Logged("SetTableCellVal",
                SetCell(panel, control, cell, std::string(value == nullptr ? "" : value)));
}
int SetTableCellVal(int panel, int control, Point cell, const std::string& value) {
  return Logged("SetTableCellVal", SetCell(panel, control, cell, value));
}
int GetTableCellVal(int panel, int control, Point cell, int* value) {
  return Logged("GetTableCellVal", GetCell(panel, control, cell, value));
}
int GetTableCellVal(int panel, int control, Point cell, double* value) {
  return Logged("GetTableCellVal", GetCell(panel, control, cell, value));
}
int GetTableCellVal(int panel, int control, Point cell, std::string* value) {
  return Logged("GetTableCellVal", GetCell(panel, control, cell, value));
}

int SetTableCellAttribute(int panel, int control, Point cell, int attribute, int value) {
  int status = 0;
  Cell* c = FindCell(panel, control, cell, &status);
  if (c == nullptr) return Logged("SetTableCellAttribute", status);
  if (attribute != ATTR_TEXT_COLOR) return Logged("SetTableCellAttribute", UIE_BAD_TYPE);
  c->text_color = value;
  NotifyControl(panel, control);
  return Logged("SetTableCellAttribute", 0);
}

int GetTableCellAttribute(int panel, int control, Point cell, int attribute, int* value) {
  int status = 0;
  Cell* c = FindCell(panel, control, cell, &status);
  if (c == nullptr) return Logged("GetTableCellAttribute", status);
  if (attribute != ATTR_TEXT_COLOR || value == nullptr)
    return Logged("GetTableCellAttribute", UIE_BAD_TYPE);
  *value = c->text_color;
  return Logged("GetTableCellAttribute", 0);
}

// Work posted by other threads can run inside this call and may change or discard panels, so look
// up a Panel or Control pointer again after it.
int ProcessSystemEvents() {
  GetBackend().ProcessEvents();
  return Logged("ProcessSystemEvents", 0);
}

// The headless backend returns the code given to Quit, or -2 when its steps run out first.
int RunUserInterface() { return GetBackend().RunEventLoop(); }

int QuitUserInterface(int code) {
  GetBackend().Quit(code);
  return Logged("QuitUserInterface", 0);
}

int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec,
                    const char* fileTypeList, const char* title, int buttonLabel,
                    int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, std::string* path) {
  FileSelectRequest request;
  // Mapped here so that the backend gets a folder relative to the working directory: "c:/Data"
  // arrives as "Data".
  request.default_directory = MapPath(defaultDirectory == nullptr ? "" : defaultDirectory);
  request.default_spec = defaultFileSpec == nullptr ? "" : defaultFileSpec;
  request.type_list = fileTypeList == nullptr ? "" : fileTypeList;
  request.title = title == nullptr ? "" : title;
  request.button_label = buttonLabel;
  request.restrict_directory = restrictDirectory != 0;
  request.restrict_extension = restrictExtension != 0;
  // The operator can always close the popup without a choice; the program
  // treats that as "nothing to do".
  request.allow_cancel = true;
  request.allow_make_directory = allowMakeDirectory != 0;
  std::optional<std::string> chosen = GetBackend().SelectFile(request);
  // A cancelled popup and an empty name count alike, and *path keeps its old content.
  if (!chosen || chosen->empty()) return Logged("FileSelectPopup", VAL_NO_FILE_SELECTED);
  if (path != nullptr) *path = *chosen;
  return Logged("FileSelectPopup", std::filesystem::exists(*chosen) ? VAL_EXISTING_FILE_SELECTED
                                                                    : VAL_NEW_FILE_SELECTED);
}

int OpenDocumentInDefaultViewer(const char* path, int windowState) {
  if (path == nullptr || *path == '\0')
    return Logged("OpenDocumentInDefaultViewer", UIE_FILE_NOT_FOUND);
  return Logged("OpenDocumentInDefaultViewer",
                GetBackend().OpenInViewer(MapPath(path)) ? 0 : UIE_FILE_NOT_FOUND);
}

int ShowResultsViewer(const char* path) {
  if (path == nullptr || *path == '\0') return UIE_FILE_NOT_FOUND;
  return GetBackend().ShowResults(MapPath(path)) ? 0 : UIE_FILE_NOT_FOUND;
}

int MessagePopup(const char* title, const char* message) {
  GetBackend().Message(title == nullptr ? "" : title, message == nullptr ? "" : message);
  return Logged("MessagePopup", 0);
}

int ConfirmPopup(const char* title, const char* message) {
  return GetBackend().Confirm(title == nullptr ? "" : title, message == nullptr ? "" : message) ? 1
                                                                                                : 0;
}

// The right button alone is really asked for; the other outputs are set to 0. Null outputs are
// skipped, and with a null rightButton the backend is not asked, which matters because the
// headless one uses up a scripted answer per call.
int GetGlobalMouseState(int* panel, int* x, int* y, int* leftButton, int* rightButton, int* keys) {
  if (panel) *panel = 0;
  if (x) *x = 0;
  if (y) *y = 0;
  if (leftButton) *leftButton = 0;
  if (keys) *keys = 0;
  if (rightButton) *rightButton = GetBackend().RightButtonDown() ? 1 : 0;
  return Logged("GetGlobalMouseState", 0);
}

// Recorded for LastThreadPriority; no thread's priority is changed.
int CmtSetCurrentThreadPriority(int priority) {
  rt().thread_priority = priority;
  return Logged("CmtSetCurrentThreadPriority", 0);
}

unsigned timeBeginPeriod(unsigned milliseconds) {
  rt().timer_resolution = milliseconds;
  return 0;
}

// A missing panel is reported as a bad control too. An object handle of 0 counts as no object.
// handle may be null, which turns the call into a plain test.
int GetObjHandleFromActiveXCtrl(int panel, int control, CAObjHandle* handle) {
  platform::Control* c = platform::FindControl(panel, control);
  if (c == nullptr) return Logged("GetObjHandleFromActiveXCtrl", UIE_BAD_CONTROL);
  if (c->kind != platform::ControlKind::kActiveX || c->object_handle == 0)
    return Logged("GetObjHandleFromActiveXCtrl", UIE_BAD_TYPE);
  if (handle != nullptr) *handle = c->object_handle;
  return Logged("GetObjHandleFromActiveXCtrl", 0);
}
