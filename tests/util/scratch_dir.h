#pragma once
#include "../support/scratch_dir.h"

namespace rpt::util_test {
using ScratchTest = rpt_test::ScratchDirTest;
}  // namespace rpt::util_test
