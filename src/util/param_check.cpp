/*
 * Checks numbers against simple rules and throws an Error that names the parameter, the rule and
 * the value received. The Require functions do the testing. Fail words a single-parameter failure,
 * while RequireOrdered builds its own message because it names two parameters.
 */
#include "util/param_check.h"

#include <cmath>
#include <cstdio>

#include "util/error.h"

namespace rpt {

namespace {

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

std::string WithUnit(const ParamName& name, double v) {
  std::string s = Number(v);
  if (name.unit != nullptr && name.unit[0] != '\0') s += std::string(" ") + name.unit;
  return s;
}

[[noreturn]] void Fail(const ParamName& name, const std::string& rule, double got) {
  throw Error(Describe(name) + " must be " + rule + "; got " + Number(got));
}

}  // namespace

std::string Describe(const ParamName& name) {
  return std::string(name.label) + " (" + name.option + ")";
}

void RequireFinite(const ParamName& name, double value) {
  if (!std::isfinite(value)) Fail(name, "a finite number", value);
}

void RequireRange(const ParamName& name, double value, double lo, double hi, bool lo_inclusive) {
  const bool above = lo_inclusive ? value >= lo : value > lo;
  // With lo 0 exclusive, a value of 0 makes `above` false and fails with "greater than 0". A value
  // equal to hi passes.
  if (!std::isfinite(value) || !above || !(value <= hi)) {
    Fail(name,
         (lo_inclusive ? "at least " : "greater than ") + WithUnit(name, lo) + " and at most " +
             WithUnit(name, hi),
         value);
  }
}

void RequireNonZero(const ParamName& name, double value) {
  RequireFinite(name, value);
  // Negative zero compares equal to 0, so it is refused too.
  if (value == 0) Fail(name, "a number other than 0", value);
}

void RequireOrdered(const ParamName& low_name, double low, const ParamName& high_name,
                    double high) {
  // Finiteness comes first, so an infinite bound is reported under its own name and not as a wrong
  // order.
  RequireFinite(low_name, low);
  RequireFinite(high_name, high);
  if (!(low < high)) {
    throw Error(Describe(low_name) + " must be less than " + Describe(high_name) + "; got " +
                WithUnit(low_name, low) + " and " + WithUnit(high_name, high));
  }
}

}  // namespace rpt
