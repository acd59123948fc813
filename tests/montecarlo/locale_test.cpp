// The calibration files keep '.' as the decimal point under an operator's
// decimal-comma locale, on the calling thread and on worker threads alike
// (a worker starts in the process locale, not the caller's).

#include <gtest/gtest.h>
#include <locale.h>

#include <string>
#include <thread>
#include <vector>

#include "../support/decimal_comma_locale.h"
#include "montecarlo/grid.h"
#include "montecarlo/simulation.h"
#include "test_support.h"

namespace rpt::montecarlo {
namespace {

using testing::ReadAll;
using testing::ScratchDir;

TEST(Locale, CalibrationFilesUseTheDecimalPointUnderADecimalCommaLocale) {
  const std::string comma = rpt_test::DecimalCommaLocale();
  if (comma.empty()) GTEST_SKIP() << "no decimal-comma locale can be built here (localedef)";
  ASSERT_NE(setlocale(LC_ALL, comma.c_str()), nullptr);
  ScratchDir dir;
  WriteGridFile(dir / "GCoordinate.txt");
  std::string record;
  std::thread([&] {
    record = FormatSimCountFile({GridPoint{0.0074027, 0.00116, 0.005}}, {0.125}, 1, 3.7e6, 1e-6);
  }).join();
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  setlocale(LC_ALL, "C");
  ASSERT_STREQ(probe, "0,5");  // the process locale did have a decimal comma
  const std::string grid = ReadAll(dir / "GCoordinate.txt");
  EXPECT_EQ(grid.find(','), std::string::npos);
  EXPECT_NE(grid.find("    1  +0.00"), std::string::npos) << grid.substr(0, 200);
  EXPECT_EQ(record.find(','), std::string::npos) << record;
  EXPECT_NE(record.find("+0.00740"), std::string::npos) << record;
}

}  // namespace
}  // namespace rpt::montecarlo
