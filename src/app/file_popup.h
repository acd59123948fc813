#pragma once
// The file choices and file views the panels share: the selection popup
// (filling FileBrowser) and the system's viewer, maximised.

#include <string>

namespace app {

// The selection popup starting in folder ("c:\RPT1 Counts" ...), title
// "Select File", a Select button. Fills FileBrowser; false when the operator
// closed it without a choice (FileBrowser is then unchanged).
bool SelectIntoFileBrowser(const std::string& folder);

// Shows the file in the system's viewer; tells the operator, under title,
// when it cannot be opened.
void ShowInViewer(const char* title, const std::string& path);

// Both: a file chosen from folder is shown; a closed popup does nothing.
void ChooseAndShow(const char* title, const std::string& folder);

}  // namespace app
