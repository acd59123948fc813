/*
 * Pure text mapping from drive-C names to names under the working directory; no file is touched.
 */
#include "platform/paths.h"

namespace platform {

std::string MapPath(const std::string& path) {
  if (path.size() < 2 || path[1] != ':' || (path[0] != 'c' && path[0] != 'C')) return path;
  std::string rest = path.substr(2);
  for (char& ch : rest) {
    if (ch == '\\') ch = '/';
  }
  size_t start = rest.find_first_not_of('/');
  // Just "c:" or "c:/" names the root itself.
  if (start == std::string::npos) return ".";
  return rest.substr(start);
}

}  // namespace platform
