/*
 * Gives the reconstruction tests their scratch-directory fixture and builds the paths of their
 * stored input files.
 */
#pragma once
#include <string>

#include "../support/scratch_dir.h"

namespace rpt::reconstruction::testing {

using TempDir = rpt_test::ScratchDirTest;

inline std::string Fixture(const std::string& name) {
  return std::string(RPT_FIXTURES_DIR) + "/reconstruction/" + name;
}

}  // namespace rpt::reconstruction::testing
