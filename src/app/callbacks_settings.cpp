// "Restore defaults": every setting the station remembers between runs goes
// back to the panel description's value and the remembered ones are
// forgotten (app/remembered_settings.h says which those are).

#include "app/callbacks.h"
#include "app/remembered_settings.h"
#include "platform/userint.h"

RPT_CALLBACK(Restore_Defaults) {
  if (event != EVENT_COMMIT) return 0;
  if (!ConfirmPopup("Restore defaults",
                    "Set every typed setting of the three panels (detector settings, times, "
                    "activity, thresholds, analysis limits, the detector tables) back to its "
                    "default, and forget the remembered settings and window positions?")) {
    return 0;
  }
  if (!app::RestoreDefaults()) {
    MessagePopup("Restore defaults",
                 "Nothing was changed: some settings are locked while readings are on or a "
                 "command runs. Switch readings off, or wait for the command, and try again.");
  }
  return 0;
}
