#pragma once
// The program's fixed folders are written as on the original system
// ("c:/RPT1 Counts/..."). The drive root is the working directory, so the
// workspace folder holds the five data folders side by side.

#include <string>

#include "util/workspace.h"

namespace platform {

using rpt::workspace::kDataFolders;  // the five folder names (util/workspace.h)

// "c:/A/b.txt", "C:\A\b.txt" -> "A/b.txt" (relative to the working directory);
// any other text is returned unchanged. Backslashes after a drive prefix
// become slashes. Build names from the literal text first, map last.
std::string MapPath(const std::string& path);

}  // namespace platform
