#pragma once
// Range rules for the numbers an operator types: one message form for every
// front door. A parameter is named by its panel label and its batch option,
// so the station and `rpt` say the same thing:
//   Counting time (--count-time) must be greater than 0 s; got -1
// Each engine keeps the rules of its own parameter set in one Validate...
// function built from these; the glue calls it before any work starts.

#include <string>

namespace rpt {

struct ParamName {
  const char* label;   // as the panel shows it: "Counting time"
  const char* option;  // as `rpt` takes it: "--count-time"
  const char* unit;    // "s", "m/s", or "" when the number has none
};

// "Counting time (--count-time)".
std::string Describe(const ParamName& name);

// Each throws rpt::Error naming the parameter when the rule fails. NaN and
// the infinities fail every rule.
void RequireFinite(const ParamName& name, double value);
// lo < value <= hi (lo_inclusive: lo <= value).
void RequireRange(const ParamName& name, double value, double lo, double hi, bool lo_inclusive);
void RequireNonZero(const ParamName& name, double value);
// Both finite and low < high.
void RequireOrdered(const ParamName& low_name, double low, const ParamName& high_name, double high);

}  // namespace rpt
