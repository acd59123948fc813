/*
 * Passes the parsed setup file straight to CarptSetupOf; exceptions propagate.
 */
#include "reconstruction/carpt_setup_file.h"

namespace rpt::reconstruction {

CarptSetup LoadCarptSetupCsv(const std::string& path) {
  return CarptSetupOf(rpt::ReadSetupFile(path));
}

}  // namespace rpt::reconstruction
