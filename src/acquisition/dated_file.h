#pragma once
// Files named after the moment they are created: a folder written as on the
// original system ("c:/RPT1 Counts/"), the first 24 characters of the asctime
// text, ".txt", and every blank and colon from a given position on turned
// into an underscore (so the blank inside the folder name stays).

#include <cstddef>
#include <cstdio>
#include <string>

namespace acquisition {

// The literal name, before mapping: DatedFileName("c:/RPT1 Counts/",
// "Tue Jul  3 14:05:33 2012\n", 13) -> "c:/RPT1 Counts/Tue_Jul__3_14_05_33_2012.txt".
std::string DatedFileName(const std::string& folder, const std::string& asctime_text,
                          std::size_t first_replaced);

// Creates the file named from the current clock and opens it for writing.
// A file of that name is never replaced: it can only come from a run started
// within the same second, so the creation waits for the clock's next second
// (at most about a second) and takes that name. On failure the operator is
// told once, naming the path, and null is returned; *path receives the mapped
// path either way. `what` names the file kind in the message ("count file"),
// its capitalised form is the message title, and `consequence` ends the
// message with what the operator loses.
std::FILE* CreateDatedFile(const std::string& folder, std::size_t first_replaced, const char* what,
                           const char* consequence, std::string* path);

}  // namespace acquisition
