#pragma once
// The acquisition's dated files (count file, tracking-test file), created
// exclusively from the clock (platform/dated_path.h); a failure is told to
// the operator.

#include <cstddef>
#include <cstdio>
#include <string>

namespace acquisition {

// Creates the file named from the current clock and opens it for writing
// (never replacing a file, see platform::CreateDatedFile). On failure the
// operator is told once, naming the path, and null is returned; *path
// receives the mapped path either way. `what` names the file kind in the
// message ("count file"), its capitalised form is the message title, and
// `consequence` ends the message with what the operator loses.
std::FILE* CreateDatedFile(const std::string& folder, std::size_t first_replaced, const char* what,
                           const char* consequence, std::string* path);

}  // namespace acquisition
