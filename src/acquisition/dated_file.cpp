/*
 * Wraps the platform's exclusive file creation with a message to the operator; the caller owns the
 * returned stream and must handle null.
 */
#include "acquisition/dated_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/dated_path.h"
#include "platform/userint.h"

namespace acquisition {

std::FILE* CreateDatedFile(const std::string& folder, std::size_t first_replaced, const char* what,
                           const char* consequence, std::string* path) {
  const platform::DatedFile created = platform::CreateDatedFile(folder, first_replaced);
  if (path != nullptr) *path = created.path;
  if (created.file != nullptr) return created.file;
  // An existing file gets its own wording, as the system's error text would not say that it is
  // kept.
  std::string text =
      std::string("The ") + what + " \"" + created.path + "\" cannot be created (" +
      (created.error == EEXIST ? std::string("a file of that name already exists and is kept")
                               : std::string(std::strerror(created.error))) +
      "). " + consequence;
  std::string title = what;
  if (!title.empty()) {
    // The cast matters because toupper is undefined for negative char values.
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  }
  MessagePopup(title.c_str(), text.c_str());
  return nullptr;
}

}  // namespace acquisition
