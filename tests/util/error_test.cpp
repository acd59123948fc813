// The one error form every tool prints: "<file>: <what>", "<file>:<line>: <what>".

#include "util/error.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
  // Control characters of a name are shown, not sent to the terminal; other
  // names, UTF-8 ones included, as they are.
  const std::pair<std::string, std::string> names[] = {
      {"RPT1 Counts/a\x1b[2Jb.txt", "RPT1 Counts/a\\x1B[2Jb.txt"},
      {"line\nbreak.txt", "line\\x0Abreak.txt"},
      {"Mess\xc3\xa9"
       "es.txt",
       "Mess\xc3\xa9"
       "es.txt"},
  };
  for (const auto& [name, shown] : names) {
    try {
      ThrowLineError(name, 3, "what");
      FAIL();
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), shown + ":3: what");
    }
  }
  // A cancel is an Error too, so every glue's catch sees it; callers that
  // care (exit status 130, "cancelled" messages) catch it first.
  const Cancelled c;
  const Error& as_error = c;
  EXPECT_STREQ(as_error.what(), "cancelled by the operator");
}

}  // namespace
}  // namespace rpt
