#pragma once
// Files named after the second they are created in: a second run started
// within the same second must not replace the first run's file.

#include <functional>
#include <string>

namespace platform {

// The mapped path that literal_name gives for the asctime text of the clock's
// current time. When a file of that name exists already (a run started within
// the same second), waits for the clock's next second (about a second at
// most) and names the file after that one. Throws rpt::Error naming the path
// when the clock does not move on.
std::string FreshDatedPath(const std::function<std::string(const std::string&)>& literal_name);

}  // namespace platform
