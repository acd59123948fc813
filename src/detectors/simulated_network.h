#pragma once
// The simulated detector network: twelve detectors "#1".."#12" behind one
// link, obeying the full command language and keeping their state, so the
// station runs with no hardware.
//
// Commands (exact texts, one blank between word and value):
//   CLEAR_ALL            clear the accumulated counts
//   ENAB_HV / DISABLE_HV enable / disable the high voltage
//   SET_HV <v>           high-voltage setpoint in volts (blanks before v allowed)
//   SET_MODE_LIST / SET_MODE_PHA
//   SET_GAIN_FINE <g>    fine gain
//   SET_LLD <n> / SET_ULD <n>   discriminators
//   START / STOP         start / stop counting
//   SHOW_SNUM, SHOW_HV, SHOW_MODE, SHOW_LLD, SHOW_ULD   queries (answers below)
// Any other text is refused (status E_INVALIDARG, answer "?").
// Commands other than queries answer "OK" when an answer is asked for.
//
// Answer grammar (positions count from 0; the last three characters of every
// query answer are a checksum: the sum of the preceding bytes modulo 1000,
// three digits):
//   SHOW_SNUM  "$S" + serial number, 7 digits                 ("$S5120301")
//              -> positions 2..4 and 5.. carry the serial number
//   SHOW_HV    "$V" + setpoint, 5 digits (2..6) + output voltage, 4 digits
//              (7..10) + status (11) + checksum (12..14): 15 characters.
//              Status '6' only while the high voltage is enabled and set
//              above 0, '5' while enabled at 0 V, '0' while disabled.
//   SHOW_MODE  "$M" + mode name padded with blanks to 11 characters (2..12)
//              + checksum (13..15): 16 characters. "LIST" in list mode,
//              "PHA" in pulse-height mode, so 'L' stands at 2 only in list mode.
//   SHOW_LLD, SHOW_ULD   "$D" + value, 5 digits (2..6) + checksum: 10 characters,
//              so positions 5..6 hold two digits and 3..6 four digits.
//
// Counting: a started detector with its high voltage enabled and set counts
// Poisson-distributed events at the rate the rate model gives for it, over
// the time of the injectable clock. A data read returns the counts
// accumulated since the previous read (or since START/CLEAR_ALL) as a
// one-element array, and restarts the accumulation.

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "detectors/link.h"
#include "detectors/rate_model.h"

namespace detectors {

enum class Fault {
  kNone,
  kNoAnswer,      // queries get no answer, commands fail
  kNoData,        // data reads return no array
  kDropCommands,  // commands are accepted and silently ignored
};

struct DetectorState {
  int serial = 0;
  bool hv_enabled = false;
  int hv = 0;
  bool list_mode = false;
  double fine_gain = 0.0;
  int lld = 0, uld = 0;
  bool started = false;
  double last_read = 0.0;  // clock seconds of the last read, START or CLEAR_ALL
  long long pending = 0;   // counts accumulated and not yet read
  Fault fault = Fault::kNone;
};

class SimulatedNetwork : public Link {
 public:
  SimulatedNetwork(std::shared_ptr<RateModel> rates, std::uint64_t seed);

  HRESULT SetAddress(const std::string& address) override;
  HRESULT Open() override;
  HRESULT Comm(const std::string& command, std::optional<std::string>* answer) override;
  HRESULT GetData(long start, long count, std::optional<std::vector<std::int32_t>>* data) override;
  HRESULT Close() override;

  void SetFault(int detector, Fault fault);
  const DetectorState& detector(int n) const { return detectors_[n - 1]; }

  // The command texts accepted, as "<address> <text>", for tests; the oldest
  // half is dropped when kLogLimit entries are reached.
  std::vector<std::string> log;
  static constexpr std::size_t kLogLimit = 10000;

 private:
  // Moves the detector's accumulation up to now.
  void Accumulate(int index);
  static std::string WithChecksum(const std::string& body);

  std::shared_ptr<RateModel> rates_;
  std::array<DetectorState, 12> detectors_;
  std::mt19937_64 random_;
  int selected_ = -1;  // index 0..11, -1 for none/unknown
  bool open_ = false;
};

// Registers the "mcb" component with the run-time: every link container gets
// the same network, so its state outlives panel reloads within the process.
void RegisterSimulatedNetwork(std::shared_ptr<SimulatedNetwork> network);

}  // namespace detectors
