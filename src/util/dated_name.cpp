#include "util/dated_name.h"

namespace rpt {

std::string DatedFileName(const std::string& folder, const std::string& asctime_text,
                          std::size_t first_replaced) {
  std::string name = folder + asctime_text.substr(0, 24) + ".txt";
  for (std::size_t i = first_replaced; i < name.size(); ++i) {
    if (name[i] == ' ' || name[i] == ':') name[i] = '_';
  }
  return name;
}

}  // namespace rpt
