/*
 * The operator's choice travels through the shared FileBrowser: the popup writes the path there
 * and the viewer is handed it.
 */
#include "app/file_popup.h"

#include "app/run_state.h"
#include "platform/userint.h"

namespace app {

bool SelectIntoFileBrowser(const std::string& folder) {
  return FileSelectPopup(folder.c_str(), "*.*", "*.*", "Select File", 2, 0, 0, 0, 0,
                         &FileBrowser) != VAL_NO_FILE_SELECTED;
}

void ShowInViewer(const char* title, const std::string& path) {
  if (OpenDocumentInDefaultViewer(path.c_str(), 2) < 0) {
    MessagePopup(title, ("\"" + path + "\" cannot be opened.").c_str());
  }
}

void ChooseAndShow(const char* title, const std::string& folder) {
  // Without this test a closed popup would reopen the path left in FileBrowser.
  if (SelectIntoFileBrowser(folder)) ShowInViewer(title, FileBrowser);
}

}  // namespace app
