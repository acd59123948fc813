/*
 * Simulates twelve detectors behind one link. SetAddress picks a detector and Open enables
 * traffic; Comm then looks the text up in the command tables, and GetData hands over the counts.
 * Counts are not produced in the background: Accumulate draws them for the time since last_read,
 * whenever a read or a command that affects counting needs them. The detectors share one random
 * generator, so the order of calls influences the numbers drawn.
 */
#include "detectors/simulated_network.h"

#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"

namespace detectors {

namespace {

// "SET_HV  800" -> 800; the value may be preceded by blanks.
bool ParseValue(const std::string& command, const std::string& word, double* value) {
  if (command.compare(0, word.size(), word) != 0) return false;
  std::string rest = command.substr(word.size());
  // The blank must follow the word directly, so "SET_HVX 5" is not taken for SET_HV.
  if (rest.empty() || rest[0] != ' ') return false;
  char* end = nullptr;
  double v = std::strtod(rest.c_str(), &end);
  // No number was found, as in "SET_HV" followed by blanks alone.
  if (end == rest.c_str()) return false;
  while (*end == ' ') ++end;
  // Trailing blanks are accepted but other text is not: "SET_HV 800 V" is refused.
  if (*end != '\0') return false;
  *value = v;
  return true;
}

// Integral of the rate over [t0, t1], midpoint rule in steps of at most 0.2 s
// (the tracer needs seconds to cross the vessel).
double ExpectedCounts(const RateModel& model, int detector, double t0, double t1) {
  if (t1 <= t0) return 0.0;
  // The added 1 keeps at least one step and each step within 0.2 s: an interval of 1 s gives 6
  // steps of about 0.167 s.
  int steps = static_cast<int>((t1 - t0) / 0.2) + 1;
  double h = (t1 - t0) / steps;
  double sum = 0.0;
  for (int i = 0; i < steps; ++i) sum += model.Rate(detector, t0 + (i + 0.5) * h);
  return sum * h;
}

// The command language, one table per family. Queries answer with a body
// (and a checksum where `checksum`); switches and settings change the
// detector, and those marked `accumulate` first take the counts up to now,
// since they change whether or how it counts.
struct QueryCommand {
  const char* text;
  bool checksum;
  std::string (*body)(const DetectorState& d);
};

std::string Printed(const char* format, int value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

const QueryCommand kQueries[] = {
    {"SHOW_SNUM", false, [](const DetectorState& d) { return Printed("$S%07d", d.serial); }},
    {"SHOW_HV", true,
     [](const DetectorState& d) {
       // Enabled at 800 V the body is "$V0080008006", and its checksum 624 completes the 15
       // characters. The modulo operations keep the fields at their fixed widths.
       char status = !d.hv_enabled ? '0' : (d.hv > 0 ? '6' : '5');
       int output = d.hv_enabled ? d.hv % 10000 : 0;
       char buf[64];
       std::snprintf(buf, sizeof buf, "$V%05d%04d%c", d.hv % 100000, output, status);
       return std::string(buf);
     }},
    {"SHOW_MODE", true,
     [](const DetectorState& d) {
       char buf[64];
       std::snprintf(buf, sizeof buf, "$M%-11s", d.list_mode ? "LIST" : "PHA");
       return std::string(buf);
     }},
    {"SHOW_LLD", true, [](const DetectorState& d) { return Printed("$D%05d", d.lld % 100000); }},
    {"SHOW_ULD", true, [](const DetectorState& d) { return Printed("$D%05d", d.uld % 100000); }},
};

struct SwitchCommand {
  const char* text;
  // Without this, the time since last_read would be judged by the new state: a STOP after 10 s of
  // counting would lose those 10 s.
  bool accumulate;
  void (*change)(DetectorState& d);
};

const SwitchCommand kSwitches[] = {
    {"CLEAR_ALL", true, [](DetectorState& d) { d.pending = 0; }},
    {"ENAB_HV", true, [](DetectorState& d) { d.hv_enabled = true; }},
    {"DISABLE_HV", true, [](DetectorState& d) { d.hv_enabled = false; }},
    {"SET_MODE_LIST", false, [](DetectorState& d) { d.list_mode = true; }},
    {"SET_MODE_PHA", false, [](DetectorState& d) { d.list_mode = false; }},
    {"START", false,
     [](DetectorState& d) {
       // A repeated START must not move last_read, or the counts since the last read would be
       // lost. A first START sets it to now, so the time before it adds nothing.
       if (d.started) return;
       d.started = true;
       d.last_read = platform::GetClock().Seconds();
     }},
    {"STOP", true, [](DetectorState& d) { d.started = false; }},
};

// "<word> <value>", tried in this order.
struct SettingCommand {
  const char* word;
  bool accumulate;
  void (*set)(DetectorState& d, double value);
};

// The integer settings drop the fraction: "SET_HV 799.9" stores 799. Only the high voltage enters
// the counting condition, so it alone accumulates first.
const SettingCommand kSettings[] = {
    {"SET_HV", true, [](DetectorState& d, double v) { d.hv = static_cast<int>(v); }},
    {"SET_GAIN_FINE", false, [](DetectorState& d, double v) { d.fine_gain = v; }},
    {"SET_LLD", false, [](DetectorState& d, double v) { d.lld = static_cast<int>(v); }},
    {"SET_ULD", false, [](DetectorState& d, double v) { d.uld = static_cast<int>(v); }},
};

// The entry whose text is exactly `command`, or null.
template <class Command, std::size_t N>
const Command* Find(const Command (&table)[N], const std::string& command) {
  for (const Command& c : table) {
    if (command == c.text) return &c;
  }
  return nullptr;
}

}  // namespace

SimulatedNetwork::SimulatedNetwork(std::shared_ptr<RateModel> rates, std::uint64_t seed)
    : rates_(std::move(rates)), random_(seed) {
  for (int i = 0; i < 12; ++i) detectors_[i].serial = 5120301 + i;
}

HRESULT SimulatedNetwork::SetAddress(const std::string& address) {
  // Cleared before the checks, so a refused address leaves nothing selected, and even a valid one
  // needs a new Open.
  selected_ = -1;
  open_ = false;
  if (address.size() < 2 || address.size() > 3 || address[0] != '#') return E_INVALIDARG;
  if (address[1] == '0') return E_INVALIDARG;  // no leading zeros
  int n = 0;
  for (size_t i = 1; i < address.size(); ++i) {
    if (address[i] < '0' || address[i] > '9') return E_INVALIDARG;
    n = n * 10 + (address[i] - '0');
  }
  // "#7" selects index 6 and "#12" index 11; "#13" is refused here and "#07" above.
  if (n < 1 || n > 12) return E_INVALIDARG;
  selected_ = n - 1;
  return S_OK;
}

HRESULT SimulatedNetwork::Open() {
  if (selected_ < 0) return E_FAIL;
  open_ = true;
  return S_OK;
}

HRESULT SimulatedNetwork::Close() {
  if (!open_) return E_FAIL;
  // The selection stays, so Open can follow without another SetAddress.
  open_ = false;
  return S_OK;
}

void SimulatedNetwork::SetFault(int detector, Fault fault) {
  // detector has to be 1 to 12, as it indexes the array directly.
  detectors_[detector - 1].fault = fault;
}

std::string SimulatedNetwork::WithChecksum(const std::string& body) {
  unsigned sum = 0;
  // Summed as unsigned bytes so that no character counts as negative. "$D00050" adds up to 349 and
  // becomes "$D00050349".
  for (unsigned char ch : body) sum += ch;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%03u", sum % 1000);
  return body + buf;
}

void SimulatedNetwork::Accumulate(int index) {
  DetectorState& d = detectors_[index];
  double now = platform::GetClock().Seconds();
  // All three conditions must hold over the whole interval, which is why commands that change them
  // accumulate first.
  bool counting = d.started && d.hv_enabled && d.hv > 0;
  if (counting && rates_ && now > d.last_read) {
    double mean = ExpectedCounts(*rates_, index + 1, d.last_read, now);
    // The Poisson distribution requires a mean above zero.
    if (mean > 0) d.pending += std::poisson_distribution<long long>(mean)(random_);
  }
  // Moved on even when nothing was counted, so a minute with the high voltage off does not turn
  // into counts once it is enabled.
  d.last_read = now;
}

HRESULT SimulatedNetwork::Comm(const std::string& command, std::optional<std::string>* answer) {
  if (answer != nullptr) answer->reset();
  if (selected_ < 0 || !open_) return E_FAIL;
  DetectorState& d = detectors_[selected_];
  if (d.fault == Fault::kNoAnswer) return E_FAIL;
  // With kDropCommands a command still gets "OK" and a log entry but changes nothing; queries go
  // on reporting the unchanged state.
  const bool apply = d.fault != Fault::kDropCommands;
  std::optional<std::string> reply = "OK";
  bool known = false;
  if (const QueryCommand* q = Find(kQueries, command)) {
    reply = q->checksum ? WithChecksum(q->body(d)) : q->body(d);
    known = true;
  } else if (const SwitchCommand* c = Find(kSwitches, command)) {
    if (apply) {
      if (c->accumulate) Accumulate(selected_);
      c->change(d);
    }
    known = true;
  } else {
    for (const SettingCommand& c : kSettings) {
      double value = 0;
      if (!ParseValue(command, c.word, &value)) continue;
      if (apply) {
        if (c.accumulate) Accumulate(selected_);
        c.set(d, value);
      }
      known = true;
      break;
    }
  }
  if (!known) {
    // Refused texts return here and do not reach the log.
    if (answer != nullptr) *answer = "?";
    return E_INVALIDARG;
  }
  // The station queries every detector on every clock tick: keep only the
  // recent history so that a long run does not grow without bound.
  if (log.size() >= kLogLimit) log.erase(log.begin(), log.begin() + kLogLimit / 2);
  log.push_back("#" + std::to_string(selected_ + 1) + " " + command);
  if (answer != nullptr) *answer = reply;
  return S_OK;
}

// start is not used and count only has to be at least 1, because the result is always a single
// element.
HRESULT SimulatedNetwork::GetData(long start, long count,
                                  std::optional<std::vector<std::int32_t>>* data) {
  if (data != nullptr) data->reset();
  if (selected_ < 0 || !open_ || data == nullptr) return E_FAIL;
  DetectorState& d = detectors_[selected_];
  if (d.fault == Fault::kNoData || d.fault == Fault::kNoAnswer) return E_FAIL;
  if (count < 1) return E_INVALIDARG;
  // Brings pending up to now before it is taken and reset, so successive reads neither overlap nor
  // leave gaps.
  Accumulate(selected_);
  long long counts = d.pending;
  d.pending = 0;
  // Limits the value to what a 32-bit element can hold; pending is already zero, so any excess is
  // dropped.
  if (counts > 0x7fffffffLL) counts = 0x7fffffffLL;
  *data = std::vector<std::int32_t>{static_cast<std::int32_t>(counts)};
  return S_OK;
}

void RegisterSimulatedNetwork(std::shared_ptr<SimulatedNetwork> network) {
  // The factory keeps its own shared_ptr, so the network lives at least as long as the registered
  // factory.
  platform::RegisterActiveXFactory("mcb", [network](int, int) { return network; });
}

}  // namespace detectors
