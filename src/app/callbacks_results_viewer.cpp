// The results viewer's two doors: the results panel opens it on the result
// folder the analysis writes, the calibration panel on a coordinate file the
// operator chooses (the panel's 3-D view is cleared after a run, so this is
// where a reconstructed trajectory is looked at afterwards). Drawing is the
// backend's business; headless there is no viewer and the operator is told.

#include <string>
#include <vector>

#include "app/callbacks.h"
#include "app/file_popup.h"
#include "app/run_state.h"
#include "platform/paths.h"
#include "platform/userint.h"
#include "util/error.h"
#include "util/workspace_lock.h"

namespace {

void Show(const char* title, const std::string& path) {
  // A result set left half replaced is completed or undone before it is shown.
  try {
    rpt::SettleBeforeReading(
        platform::MapPath("c:/"),
        std::vector<std::string>(platform::kDataFolders.begin(), platform::kDataFolders.end()));
  } catch (const rpt::Error& e) {
    MessagePopup(title, e.what());
    return;
  }
  if (ShowResultsViewer(path.c_str()) < 0) {
    MessagePopup(title, ("\"" + path + "\" cannot be shown in the results viewer.").c_str());
  }
}

}  // namespace

RPT_CALLBACK(Show_Results_Viewer) {
  if (event == EVENT_COMMIT) Show("Results viewer", "c:/RPT3 Results/");
  return 0;
}

RPT_CALLBACK(Show_Trajectory_Viewer) {
  if (event == EVENT_COMMIT && app::SelectIntoFileBrowser("c:\\RPT2 Coordinates")) {
    Show("Trajectory viewer", FileBrowser);
  }
  return 0;
}
