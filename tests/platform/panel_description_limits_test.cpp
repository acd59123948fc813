// A broken panel description is an error naming the file, never a crash, an
// undefined conversion or a request for gigabytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../support/scratch_dir.h"
#include "platform/uir_loader.h"
#include "util/error.h"

namespace {

// Takes the inside of the controls array, so a case can pass one object or several separated by
// commas; the panel around them has resource 1.
std::string Doc(const std::string& controls) {
  return R"({"panels": [{"resource": 1, "controls": [)" + controls + "]}]}";
}

// The row limits are checked in stages: 2e9 still fits an int (at most 2147483647) and so meets
// the 100000 row cap, while 3e9 fails the int check first and gets a different message. The id
// 4294967297 is 2^32 + 1, which would become 1 if cut to 32 bits instead of being refused.
TEST(PanelDescriptionLimits, NumbersOutOfRangeAndAbsurdSizesAreErrorsNamingTheFile) {
  struct Case {
    const char* name;
    std::string text;
    // A fragment looked for anywhere in the error text, so a case pins only the part that matters
    // to it.
    const char* message;
  } cases[] = {
      {"number too large for a double",
       Doc(R"({"id": 4, "kind": "numeric_double", "max": 1e3000})"), "not a panel description"},
      {"table of two billion rows",
       Doc(R"({"id": 6, "kind": "table", "rows": 2e9, "columns": [{"type": "int"}]})"),
       "control 6: a table has at most 100000 rows"},
      {"rows beyond int",
       Doc(R"({"id": 6, "kind": "table", "rows": 3e9, "columns": [{"type": "int"}]})"),
       "control 6: \"rows\" must be a whole number in the int range"},
      {"table of a million rows",
       Doc(R"({"id": 6, "kind": "table", "rows": 1000000, "columns": [{"type": "int"}]})"),
       "control 6: a table has at most 100000 rows"},
      {"fractional rows",
       Doc(R"({"id": 6, "kind": "table", "rows": 2.5, "columns": [{"type": "int"}]})"),
       "\"rows\" must be a whole number"},
      {"control number beyond int", Doc(R"({"id": 4294967297, "kind": "string"})"),
       "\"id\" is out of the int range"},
      {"integer value beyond int", Doc(R"({"id": 5, "kind": "numeric_int", "value": 3000000000})"),
       "control 5: \"value\" is out of the int range"},
      {"negative integer beyond int",
       Doc(R"({"id": 5, "kind": "numeric_int", "value": -3000000000})"),
       "control 5: \"value\" is out of the int range"},
      {"huge precision as a float",
       Doc(R"({"id": 5, "kind": "numeric_double", "precision": 1e300})"),
       "control 5: \"precision\" must be a whole number"},
      {"cell row beyond int",
       Doc(R"({"id": 6, "kind": "table", "rows": 2, "columns": [{"type": "int"}],
               "cells": [[1e12, 1, 3]]})"),
       "control 6: \"cells\" must be a whole number in the int range"},
      {"panel width as text", R"({"panels": [{"resource": 1, "width": "wide"}]})",
       "panel 1: \"width\" must be a number"},
      {"resource beyond int", R"({"panels": [{"resource": 1e10}]})", "\"resource\" must be"},
  };
  for (const Case& c : cases) {
    try {
      // Only rpt::Error is caught below; an exception of another type leaves the loop and fails
      // the test, with the later cases not run.
      platform::ParsePanelDescription(c.text, "test.uir");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const rpt::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
      // rfind with start position 0 can match only at the beginning, so this requires the file
      // name to come first in the message.
      EXPECT_EQ(std::string(e.what()).rfind("test.uir", 0), 0u) << e.what();
    }
  }
}

// /dev/zero never reaches an end, so a reader that did not refuse it before reading would not
// return.
TEST(PanelDescriptionLimits, FoldersAndDevicesAreRefusedByName) {
  const rpt_test::ScratchDir scratch("uir");
  const std::string dir = scratch.path().string();
  const struct {
    std::string path;
    const char* message;
  } cases[] = {{dir, ": is a folder, not a file"},
               {"/dev/zero", ": is not a regular file (a device, pipe or socket)"}};
  for (const auto& c : cases) {
    try {
      platform::ReadPanelDescription(c.path);
      ADD_FAILURE() << c.path << ": accepted";
    } catch (const rpt::Error& e) {
      // Compared as a whole, unlike the parser cases: the message is the path as given followed by
      // the fixed text, with nothing added.
      EXPECT_EQ(std::string(e.what()), c.path + c.message);
    }
  }
}

}  // namespace
