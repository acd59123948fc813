#include "util/error.h"

namespace rpt {

void ThrowFileError(const std::string& path, const std::string& what) {
  throw Error(path + ": " + what);
}

void ThrowLineError(const std::string& path, long line, const std::string& what) {
  throw Error(path + ":" + std::to_string(line) + ": " + what);
}

}  // namespace rpt
