// The one error form every tool prints: "<file>: <what>", "<file>:<line>: <what>".

#include "util/error.h"

#include <gtest/gtest.h>

namespace rpt {
namespace {

TEST(Error, NamesTheFileAndTheLine) {
  try {
    ThrowFileError("RPT1 Counts/a.txt", "cannot be opened: No such file or directory");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "RPT1 Counts/a.txt: cannot be opened: No such file or directory");
  }
  try {
    ThrowLineError("setup.csv", 7, "expected 9 fields, found 8");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "setup.csv:7: expected 9 fields, found 8");
  }
  // A cancel is an Error too, so every glue's catch sees it; callers that
  // care (exit status 130, "cancelled" messages) catch it first.
  const Cancelled c;
  const Error& as_error = c;
  EXPECT_STREQ(as_error.what(), "cancelled by the operator");
}

}  // namespace
}  // namespace rpt
