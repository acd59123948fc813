// The file formats need '.' as the decimal point: inside a CLocaleScope the
// calling thread formats and parses in the C locale whatever the operator's
// locale is, and gets its own back afterwards.

#include "util/c_locale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../support/decimal_comma_locale.h"
#include "util/text_table.h"

namespace rpt {
namespace {

std::string Format(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%+1.5f", v);
  return text;
}

TEST(CLocaleScope, PutsTheDecimalPointInForceAndRestoresTheLocale) {
  const std::string comma = rpt_test::DecimalCommaLocale();
  if (comma.empty()) GTEST_SKIP() << "no decimal-comma locale can be built here (localedef)";
  locale_t operator_locale = newlocale(LC_ALL_MASK, comma.c_str(), nullptr);
  ASSERT_NE(operator_locale, nullptr);
  const locale_t before = uselocale(operator_locale);
  ASSERT_EQ(Format(0.25), "+0,25000");  // the fault the scope is there for
  {
    const CLocaleScope c_locale;
    EXPECT_EQ(Format(0.25), "+0.25000");
    EXPECT_EQ(std::strtod("0.25", nullptr), 0.25);
    {
      const CLocaleScope nested;
      EXPECT_EQ(Format(-1.5), "-1.50000");
    }
    EXPECT_EQ(Format(0.25), "+0.25000");
  }
  EXPECT_EQ(Format(0.25), "+0,25000");
  // The table reader never depends on the locale.
  double v = 0;
  ASSERT_TRUE(ParseDouble("+0.25", &v));
  EXPECT_EQ(v, 0.25);
  EXPECT_FALSE(ParseDouble("0,25", &v));
  uselocale(before);
  freelocale(operator_locale);
}

}  // namespace
}  // namespace rpt
