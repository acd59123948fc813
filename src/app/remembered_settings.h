#pragma once
// The settings the station remembers between runs, and "Restore defaults".
//
// Remembered: every value an operator can type into a panel, that is every
// numeric entry that is not an indicator (high voltage, discriminator levels,
// sampling time, fast-run samples and pause, counting time, activity,
// histories, count threshold, weights, the analysis limits) and every numeric
// cell of an editable table (the per-detector dead time, attenuation, CARPT
// coefficients and positions; not the serial numbers the station reads from
// the detectors). Switches, the method choice and everything the
// program writes itself are not remembered: they are the state of a run, not
// settings. The window placement of each panel is remembered by the Qt
// station beside these values (keys "windows/<panel constant>").
//
// Only what the operator changed is stored, at the moment of the change, so a
// first start shows the panel description's values, and a value never typed
// follows the description when a new version changes it. Keys name the panel
// and control by their constants, "PANEL/PANEL_HV", and a table cell by row
// and column, "MCPANEL/MCPANEL_RESPONSE_TABLE/3/2"; values are text, numbers
// with the decimal point.
//
// A stored value is applied only when it still fits its control: the right
// type, a finite number inside the control's range. Anything else (a stale or
// hand-edited store) is left out with one line on stderr and the description's
// value stays; the stored cells of a table row are applied all or none.
//
// Everything here runs on the interface thread (panel model rule).

#include <string>
#include <vector>

#include "app/settings_store.h"

namespace app {

// Notes the description's value of every remembered control of the three
// loaded panels (what "Restore defaults" brings back). StartStation calls it
// right after loading the panels; it also detaches any earlier store.
void NoteDescriptionValues();

struct AppliedSettings {
  int applied = 0;                   // controls and cells set from the store
  std::vector<std::string> ignored;  // keys left out, each with its reason
};

// Applies what store holds onto the panels (through the panel model, each
// value's callback run as if it had been typed, so that what follows a value
// -- the sampling timer's interval -- follows it), then stores every value the
// operator changes from now on. store must outlive the station's panels, or
// be detached with DetachSettings.
AppliedSettings AttachSettings(SettingsStore& store);
void DetachSettings();

// Sets every remembered control back to the description's value and clears
// the attached store (values and window placements). Returns false, changing
// nothing, while readings are on, a fast run runs or a panel is dimmed by a
// running command: the settings a run reads are locked until it ends.
bool RestoreDefaults();

// The store key of a control or table cell (row, column from 1).
std::string SettingKey(int panel, int control);
std::string SettingKey(int panel, int control, int row, int column);

}  // namespace app
