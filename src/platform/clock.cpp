/*
 * Supplies the time through one replaceable clock, held in a shared pointer behind a mutex.
 * GetLocalTime reads whichever clock is installed and splits its value into calendar fields, while
 * AsctimeText formats a time passed to it and does not consult the clock.
 */
#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace platform {

std::time_t SystemClock::Now(int* millisecond) const {
  auto now = std::chrono::system_clock::now();
  // The second and the millisecond both come from this one count, so they belong to the same
  // instant: 5250 gives second 5 and millisecond 250.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  if (millisecond != nullptr) *millisecond = static_cast<int>(ms % 1000);
  return static_cast<std::time_t>(ms / 1000);
}

double SystemClock::Seconds() const {
  // A steady clock does not jump when the system time is changed. Its starting point is arbitrary,
  // so only differences between two calls mean anything.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock(std::time_t start, int millisecond)
    : ms_(static_cast<long long>(start) * 1000 + millisecond) {}

std::time_t ManualClock::Now(int* millisecond) const {
  if (millisecond != nullptr) *millisecond = static_cast<int>(ms_ % 1000);
  return static_cast<std::time_t>(ms_ / 1000);
}

double ManualClock::Seconds() const { return static_cast<double>(ms_) / 1000.0; }

void ManualClock::Set(std::time_t t, int millisecond) {
  ms_ = static_cast<long long>(t) * 1000 + millisecond;
}

// Adding 0.5 before the cast rounds to the nearest millisecond: 1.2346 s becomes 1235.1 and adds
// 1235.
void ManualClock::Advance(double seconds) { ms_ += static_cast<long long>(seconds * 1000.0 + 0.5); }

namespace {
std::mutex clock_mutex;
std::shared_ptr<Clock>& CurrentClock() {
  static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}
}  // namespace

// The lock covers only the lookup, not the use of the reference. Don't keep it across SetClock,
// which may destroy the clock it refers to.
Clock& GetClock() {
  std::lock_guard<std::mutex> lock(clock_mutex);
  return *CurrentClock();
}

void SetClock(std::shared_ptr<Clock> clock) {
  std::lock_guard<std::mutex> lock(clock_mutex);
  CurrentClock() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

LocalTime GetLocalTime() {
  LocalTime lt;
  int ms = 0;
  lt.calendar = GetClock().Now(&ms);
  std::tm tm{};
  localtime_r(&lt.calendar, &tm);
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.weekday = tm.tm_wday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  lt.millisecond = ms;
  return lt;
}

std::string AsctimeText(std::time_t t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // The day is padded to three columns, so the fields after it stay at the same offsets for day 5
  // and day 31.
  std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[tm.tm_wday],
                kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                1900 + tm.tm_year);
  return buf;
}

}  // namespace platform
