#pragma once
// The user-interface run-time the program is written against: panels from the
// description file, controls addressed by number, attributes, tables, timers,
// popups, the event loop. Names and call shapes follow the run-time the
// program was written for; values are typed with C++ overloads. Every
// function returns a negative status on failure (bad handle, bad control,
// wrong value type) and 0 or a positive value on success.
//
// Thread rule: the panel model (every panel, control and table cell, and so
// every call below that reads or writes one) is touched on the user-interface
// thread only, the thread that reset or first touched the run-time. It has no
// lock. Long work runs off that thread through RunLongTask: it reports through
// its TaskProgress, hands control writes to the interface thread with
// PostToInterface, and writes the results in its `done` step, which runs back
// on the interface thread. Popups, the mouse state and the stand-ins serve any
// thread. A model call from another thread aborts the program (unless built
// with RPT_THREAD_CHECK=OFF); backends never show a model change made elsewhere.

#include <functional>
#include <memory>
#include <string>

#include "platform/activex.h"
#include "platform/backend.h"
#include "platform/panel_model.h"

// Event codes of control callbacks.
inline constexpr int EVENT_COMMIT = 1;
inline constexpr int EVENT_TIMER_TICK = 15;

// Attributes.
inline constexpr int ATTR_DIMMED = 1;
inline constexpr int ATTR_VISIBLE = 2;
inline constexpr int ATTR_TEXT_COLOR = 3;
inline constexpr int ATTR_INTERVAL = 4;  // timers, seconds (double)
inline constexpr int ATTR_ENABLED = 5;   // timers
inline constexpr int ATTR_LABEL_TEXT = 6;

// Status codes.
inline constexpr int UIE_NO_ERROR = 0;
inline constexpr int UIE_BAD_HANDLE = -4;
inline constexpr int UIE_BAD_CONTROL = -5;
inline constexpr int UIE_BAD_TYPE = -6;
inline constexpr int UIE_FILE_NOT_FOUND = -12;
inline constexpr int UIE_BAD_FILE = -13;

// FileSelectPopup results.
inline constexpr int VAL_NO_FILE_SELECTED = 0;
inline constexpr int VAL_EXISTING_FILE_SELECTED = 1;
inline constexpr int VAL_NEW_FILE_SELECTED = 2;

inline constexpr int VAL_BLACK = 0x000000;
inline constexpr int VAL_RED = 0xFF0000;

struct Point {
  int x = 0;  // column
  int y = 0;  // row
};

Point MakePoint(int x, int y);
int MakeColor(int red, int green, int blue);

// Panels. LoadPanel returns a positive handle, or a negative status; the
// reason of the last failure is in platform::LastLoadError().
int LoadPanel(int parentPanel, const char* fileName, int resourceId);
int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);
int SetPanelAttribute(int panel, int attribute, int value);
int GetPanelAttribute(int panel, int attribute, int* value);

// Control values. The value's type must match the control's.
int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, double value);
int SetCtrlVal(int panel, int control, const char* value);
int SetCtrlVal(int panel, int control, const std::string& value);
int GetCtrlVal(int panel, int control, int* value);
int GetCtrlVal(int panel, int control, double* value);
int GetCtrlVal(int panel, int control, std::string* value);

int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, double value);
int GetCtrlAttribute(int panel, int control, int attribute, int* value);
int GetCtrlAttribute(int panel, int control, int attribute, double* value);

// Table cells, addressed (column, row) from 1.
int SetTableCellVal(int panel, int control, Point cell, int value);
int SetTableCellVal(int panel, int control, Point cell, double value);
int SetTableCellVal(int panel, int control, Point cell, const char* value);
int SetTableCellVal(int panel, int control, Point cell, const std::string& value);
int GetTableCellVal(int panel, int control, Point cell, int* value);
int GetTableCellVal(int panel, int control, Point cell, double* value);
int GetTableCellVal(int panel, int control, Point cell, std::string* value);
int SetTableCellAttribute(int panel, int control, Point cell, int attribute, int value);
int GetTableCellAttribute(int panel, int control, Point cell, int attribute, int* value);

// The object handle of the component in a container control; negative if the
// control is not a container or has no object.
int GetObjHandleFromActiveXCtrl(int panel, int control, CAObjHandle* handle);

// Event loop.
int ProcessSystemEvents();
int RunUserInterface();
int QuitUserInterface(int code);

// The file-selection popup. The chosen path goes into *path; returns
// VAL_NO_FILE_SELECTED when the operator chose nothing (*path unchanged).
int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec,
                    const char* fileTypeList, const char* title, int buttonLabel,
                    int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, std::string* path);
// Opens a file with the system's viewer; window state 2 asks for maximised.
int OpenDocumentInDefaultViewer(const char* path, int windowState);
// Opens the station's results viewer on a coordinate file or a results
// folder (this system's addition; no viewer headless). 0, or
// UIE_FILE_NOT_FOUND when nothing could be shown.
int ShowResultsViewer(const char* path);
// Tells the operator something that needs reading (errors, notices).
int MessagePopup(const char* title, const char* message);
// A yes/no question; returns 1 for yes, 0 for no.
int ConfirmPopup(const char* title, const char* message);
// Mouse state anywhere on the screen; every output may be null.
int GetGlobalMouseState(int* panel, int* x, int* y, int* leftButton, int* rightButton, int* keys);

// Stand-ins with no effect on this platform beyond being recorded.
int CmtSetCurrentThreadPriority(int priority);
unsigned timeBeginPeriod(unsigned milliseconds);

namespace platform {

// Callbacks are registered by name before any panel is loaded; the loader
// refuses a description that names a callback nobody registered.
void RegisterCallback(const std::string& name, CtrlCallbackPtr callback);
void ClearCallbacks();

// The folder where panel description files are looked up (beside the executable).
void SetResourceDirectory(const std::string& directory);
const std::string& LastLoadError();

// The backend in use; the headless backend until another is set. The caller
// keeps ownership.
void SetBackend(Backend* backend);
Backend& GetBackend();

// True on the user-interface thread: the first thread that touched the
// run-time (after ResetRuntime, the thread that called it).
bool OnInterfaceThread();

// Discards every panel and ActiveX object: a fresh run-time (tests), and
// makes the calling thread the user-interface thread.
void ResetRuntime();

// Direct model access for backends and tests.
Panel* FindPanel(int panel);
Control* FindControl(int panel, int control);
std::vector<int> PanelHandles();

// What a backend calls on operator input: store the value, then fire the
// control's callback with the commit event. A dimmed or hidden control, or
// one on a dimmed panel, takes no input (returns false).
bool OperateControl(int panel, int control, const Value& value);
bool OperateControl(int panel, int control);  // command buttons
bool OperateTableCell(int panel, int control, Point cell, const Value& value);
// Told of each operator input that was taken: after the value is stored and
// the control's callback has run, so the model holds what the callback left.
// cell is (0, 0) except for a table cell; command buttons are not reported.
// Runs on the interface thread; ResetRuntime removes it.
using InputObserver = std::function<void(int panel, int control, Point cell)>;
void SetInputObserver(InputObserver observer);

// What a backend calls when a timer fires: event 15 if the timer is enabled.
void TickTimer(int panel, int control);

// Long work off the user-interface thread (see Backend::RunTask).
void RunLongTask(const std::string& title, std::function<void(TaskProgress&)> work,
                 std::function<void()> done);

// Runs f on the user-interface thread (see Backend::Post).
void PostToInterface(std::function<void()> f);

// The last values given to the stand-ins, for tests.
int LastThreadPriority();
unsigned LastTimerResolution();

}  // namespace platform
