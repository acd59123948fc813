// The simulated detectors' command language, command by command: the exact
// answer of every query (checksum included), the "OK" of every other
// command, and what a detector that drops commands does with them.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "detectors/simulated_network.h"
#include "platform/clock.h"

namespace {

// Drives one simulated detector, number 2, directly through the network object. The clock is a
// manual one, so no real time enters the answers.
class CommandLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = std::make_shared<platform::ManualClock>(1000000);
    platform::SetClock(clock);
    network = std::make_unique<detectors::SimulatedNetwork>(nullptr, 1);
    network->SetAddress("#2");
    network->Open();
  }
  // The clock is installed through a free function, not held by the fixture alone, so it is taken
  // out again before the next test.
  void TearDown() override { platform::SetClock(nullptr); }

  std::string Say(const std::string& command) {
    std::optional<std::string> answer;
    const HRESULT status = network->Comm(command, &answer);
    return std::to_string(status) + " " + answer.value_or("<none>");
  }

  std::shared_ptr<platform::ManualClock> clock;
  std::unique_ptr<detectors::SimulatedNetwork> network;
};

TEST_F(CommandLanguage, EveryCommandGetsItsExactAnswer) {
  // The rows form one script on a single detector, so their order matters: SHOW_HV appears three
  // times and its answer follows the commands before it. As a checksum example, "$V0085008506"
  // sums to 634. The refused rows carry -2147024809, which is 0x80070057, E_INVALIDARG.
  struct Case {
    const char* command;
    const char* answer;
  };
  // Checksums: the byte sum of the body modulo 1000.
  const Case cases[] = {
      {"SHOW_SNUM", "0 $S5120302"},
      {"SHOW_HV", "0 $V0000000000602"},
      {"SHOW_MODE", "0 $MPHA        586"},
      {"SET_HV  850", "0 OK"},
      {"ENAB_HV", "0 OK"},
      {"SHOW_HV", "0 $V0085008506634"},
      {"SET_MODE_LIST", "0 OK"},
      {"SHOW_MODE", "0 $MLIST       653"},
      {"SET_MODE_PHA", "0 OK"},
      {"SET_LLD 50", "0 OK"},
      {"SET_ULD 1000 ", "0 OK"},
      {"SHOW_LLD", "0 $D00050349"},
      {"SHOW_ULD", "0 $D01000345"},
      {"SET_GAIN_FINE 0.7865", "0 OK"},
      {"START", "0 OK"},
      {"STOP", "0 OK"},
      {"CLEAR_ALL", "0 OK"},
      {"DISABLE_HV", "0 OK"},
      {"SHOW_HV", "0 $V0085000000615"},
      {"SET_HV", "-2147024809 ?"},
      {"SET_HV 8x", "-2147024809 ?"},
      {"START ", "-2147024809 ?"},
      {"show_hv", "-2147024809 ?"},
  };
  for (const Case& c : cases) EXPECT_EQ(Say(c.command), c.answer) << c.command;
  const detectors::DetectorState& d = network->detector(2);
  // The set voltage outlives DISABLE_HV; only the enabled flag is cleared.
  EXPECT_EQ(d.hv, 850);
  EXPECT_EQ(d.lld, 50);
  EXPECT_EQ(d.uld, 1000);
  EXPECT_DOUBLE_EQ(d.fine_gain, 0.7865);
  EXPECT_FALSE(d.list_mode);
  EXPECT_FALSE(d.started);
  EXPECT_FALSE(d.hv_enabled);
  // Only accepted commands are logged.
  EXPECT_EQ(network->log.size(), 19u);
  EXPECT_EQ(network->log.back(), "#2 SHOW_HV");
}

TEST_F(CommandLanguage, ADetectorThatDropsCommandsAnswersThemAndKeepsItsState) {
  network->SetFault(2, detectors::Fault::kDropCommands);
  // Each command would change a field from its starting value, so one that took effect would show
  // below. The "OK" alone cannot reveal the drop.
  for (const char* command : {"ENAB_HV", "SET_HV 900", "SET_MODE_LIST", "SET_LLD 7", "START"})
    EXPECT_EQ(Say(command), "0 OK") << command;
  const detectors::DetectorState& d = network->detector(2);
  EXPECT_FALSE(d.hv_enabled);
  EXPECT_EQ(d.hv, 0);
  EXPECT_FALSE(d.list_mode);
  EXPECT_EQ(d.lld, 0);
  EXPECT_FALSE(d.started);
  EXPECT_EQ(Say("SHOW_SNUM"), "0 $S5120302");
}

}  // namespace
