#pragma once
// One injectable wall clock for every time stamp of the program, so that
// tests can pin the time. Local time carries milliseconds.

#include <ctime>
#include <memory>
#include <string>

namespace platform {

struct LocalTime {
  std::time_t calendar = 0;             // seconds since the epoch
  int year = 1970, month = 1, day = 1;  // month 1..12
  int weekday = 4;                      // 0 = Sunday
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Calendar time and milliseconds within the second.
  virtual std::time_t Now(int* millisecond) const = 0;
  // Monotonic seconds, for elapsed-time measurements.
  virtual double Seconds() const = 0;
};

class SystemClock : public Clock {
 public:
  std::time_t Now(int* millisecond) const override;
  double Seconds() const override;
};

// A clock that only moves when told to; Seconds() follows the calendar time.
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::time_t start, int millisecond = 0);
  std::time_t Now(int* millisecond) const override;
  double Seconds() const override;
  void Set(std::time_t t, int millisecond = 0);
  void Advance(double seconds);

 private:
  long long ms_;  // milliseconds since the epoch
};

// The clock every routine reads. Defaults to the system clock.
Clock& GetClock();
void SetClock(std::shared_ptr<Clock> clock);  // null restores the system clock

// Local time of the current clock, as GetLocalTime would give it.
LocalTime GetLocalTime();
// The standard 26-character asctime text ("Tue Jul 31 14:05:33 2012\n") of a
// calendar time in local time; independent of the C library's static buffer.
std::string AsctimeText(std::time_t t);

}  // namespace platform
