/*
 * Exercises the simulated detector network through the UMCBILib calls and checks the result both
 * in the answers and in the network object's own state. The fixture registers a network and
 * creates an "mcb" object; its helpers then select an address, open, talk and close for each
 * exchange. Time moves only when a test advances the manual clock, so expected counts follow from
 * the rate and the seconds advanced.
 */
#include "detectors/simulated_network.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "detectors/mcb.h"
#include "platform/clock.h"
#include "platform/userint.h"

namespace {

// Ignoring both arguments gives each detector the same steady rate, so the expected count is
// simply rate x time.
class ConstantRate : public detectors::RateModel {
 public:
  explicit ConstantRate(double rate) : rate_(rate) {}
  double Rate(int, double) const override { return rate_; }

 private:
  double rate_;
};

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtime is reset first, so nothing registered by an earlier test remains, and the
    // network is registered before the object that is to reach it is created.
    platform::ResetRuntime();
    clock = std::make_shared<platform::ManualClock>(1000000);
    platform::SetClock(clock);
    network =
        std::make_shared<detectors::SimulatedNetwork>(std::make_shared<ConstantRate>(1000.0), 3);
    detectors::RegisterSimulatedNetwork(network);
    link = platform::CreateActiveXObject("mcb", 1, 35);
  }
  void TearDown() override {
    platform::ResetRuntime();
    platform::SetClock(nullptr);
  }

  void Send(const char* address, std::initializer_list<const char*> commands) {
    UMCBILib__DUMCBICONN2SetAddress(link, nullptr, address);
    UMCBILib__DUMCBICONN2Open(link, nullptr);
    // The null answer pointer means that only the status is checked here; use Ask to see the
    // reply.
    for (const char* c : commands)
      EXPECT_EQ(UMCBILib__DUMCBICONN2Comm(link, nullptr, c, nullptr), 0) << c;
    UMCBILib__DUMCBICONN2Close(link, nullptr);
  }

  std::string Ask(const char* address, const char* query) {
    UMCBILib__DUMCBICONN2SetAddress(link, nullptr, address);
    UMCBILib__DUMCBICONN2Open(link, nullptr);
    char* answer = nullptr;
    UMCBILib__DUMCBICONN2Comm(link, nullptr, query, &answer);
    std::string text = answer != nullptr ? answer : "<none>";
    CA_FreeMemory(answer);
    UMCBILib__DUMCBICONN2Close(link, nullptr);
    return text;
  }

  long Read(const char* address, bool* has = nullptr) {
    UMCBILib__DUMCBICONN2SetAddress(link, nullptr, address);
    UMCBILib__DUMCBICONN2Open(link, nullptr);
    VARIANT v;
    UMCBILib__DUMCBICONN2GetData(link, nullptr, 0, 16384, &v);
    UMCBILib__DUMCBICONN2Close(link, nullptr);
    if (has) *has = v.parray != nullptr;
    // With no array the result is -1, which no count can equal, so missing data stays distinct
    // from a count of 0.
    return v.parray ? v.parray->longs.at(0) : -1;
  }

  void SwitchOn(const char* address) {
    // The list ends with STOP, so the detector is configured but not counting; a test that wants
    // counts must send START itself.
    Send(address, {"CLEAR_ALL", "ENAB_HV", "SET_HV  800", "SET_MODE_LIST", "SET_GAIN_FINE 0.7865",
                   "SET_LLD 50", "SET_ULD 1000", "STOP"});
  }

  std::shared_ptr<platform::ManualClock> clock;
  std::shared_ptr<detectors::SimulatedNetwork> network;
  CAObjHandle link = 0;
};

TEST_F(NetworkTest, ConfigurationIsKeptAndShownWhereTheTableReadsIt) {
  EXPECT_EQ(Ask("#10", "SHOW_HV")[11], '0');   // disabled
  EXPECT_EQ(Ask("#10", "SHOW_MODE")[2], 'P');  // pulse-height mode after power-up
  SwitchOn("#10");
  const auto& d = network->detector(10);
  EXPECT_TRUE(d.hv_enabled);
  EXPECT_EQ(d.hv, 800);
  EXPECT_TRUE(d.list_mode);
  EXPECT_DOUBLE_EQ(d.fine_gain, 0.7865);
  EXPECT_EQ(d.lld, 50);
  EXPECT_EQ(d.uld, 1000);
  EXPECT_FALSE(d.started);

  std::string serial = Ask("#10", "SHOW_SNUM");
  // The serial answer ends in the two-digit detector number, here 10.
  EXPECT_EQ(serial.substr(2, 3) + " " + serial.substr(5), "512 0310");
  std::string hv = Ask("#10", "SHOW_HV");
  // The length is 2 letters, 10 digits and a 3-digit checksum. At 800 V the body is
  // "$V0080008006": characters 4 to 6 are the set voltage and character 11 is the status digit, 6
  // when enabled at a voltage above 0.
  ASSERT_EQ(hv.size(), 15u);
  EXPECT_EQ(hv.substr(4, 3), "800");
  EXPECT_EQ(hv[11], '6');
  std::string mode = Ask("#10", "SHOW_MODE");
  ASSERT_EQ(mode.size(), 16u);
  EXPECT_EQ(mode.substr(2, 3), "LIS");
  EXPECT_EQ(Ask("#10", "SHOW_LLD").substr(5, 2), "50");
  EXPECT_EQ(Ask("#10", "SHOW_ULD").substr(3, 4), "1000");
  // Other detectors are untouched.
  EXPECT_FALSE(network->detector(9).hv_enabled);

  // Enabled at 0 V is not a good voltage; PHA mode never shows 'L' at 2.
  Send("#10", {"DISABLE_HV", "SET_HV 0", "CLEAR_ALL", "STOP", "SET_MODE_PHA"});
  EXPECT_EQ(Ask("#10", "SHOW_HV")[11], '0');
  Send("#10", {"ENAB_HV"});
  EXPECT_EQ(Ask("#10", "SHOW_HV")[11], '5');
  EXPECT_NE(Ask("#10", "SHOW_MODE")[2], 'L');
}

TEST_F(NetworkTest, DataReadsReturnTheCountsSinceThePreviousReadWhileStarted) {
  SwitchOn("#1");
  clock->Advance(5.0);
  EXPECT_EQ(Read("#1"), 0);  // stopped: nothing counted
  Send("#1", {"START"});
  clock->Advance(2.0);
  long first = Read("#1");
  // The standard deviation is the square root of 2000, about 45, so the margin of 200 is over four
  // of them.
  EXPECT_NEAR(first, 2000, 200);  // Poisson around rate x time
  EXPECT_EQ(Read("#1"), 0);       // no time passed since the last read
  clock->Advance(1.0);
  // The second counted before STOP has not been read yet and must still be there for the next
  // read.
  Send("#1", {"STOP"});
  clock->Advance(10.0);
  EXPECT_NEAR(Read("#1"), 1000, 130);  // counted until STOP, not after
  // A detector without high voltage does not count even when started.
  Send("#2", {"START"});
  clock->Advance(1.0);
  EXPECT_EQ(Read("#2"), 0);
}

TEST_F(NetworkTest, FaultsAndBadAddressesAreReportedNotHidden) {
  network->SetFault(3, detectors::Fault::kNoAnswer);
  EXPECT_EQ(Ask("#3", "SHOW_HV"), "<none>");
  network->SetFault(3, detectors::Fault::kNoData);
  // Starts as true so that the check passes only if Read clears it.
  bool has = true;
  Read("#3", &has);
  EXPECT_FALSE(has);
  network->SetFault(4, detectors::Fault::kDropCommands);
  // Send expects status 0 for each command, so this also checks that dropped commands still report
  // success.
  SwitchOn("#4");
  EXPECT_FALSE(network->detector(4).hv_enabled);

  // Numbers outside 1 to 12, a leading zero, a missing # and trailing text are all refused.
  for (const char* bad : {"#0", "#13", "#01", "1", "#1x"}) {
    EXPECT_LT(UMCBILib__DUMCBICONN2SetAddress(link, nullptr, bad), 0) << bad;
    // Open must fail as well, though #4 was selected successfully before: a refused address does
    // not fall back to the previous one.
    EXPECT_LT(UMCBILib__DUMCBICONN2Open(link, nullptr), 0) << bad;
  }
  UMCBILib__DUMCBICONN2SetAddress(link, nullptr, "#5");
  UMCBILib__DUMCBICONN2Open(link, nullptr);
  // Calls Comm directly, because Send would count the expected failure as an error.
  EXPECT_LT(UMCBILib__DUMCBICONN2Comm(link, nullptr, "SET_VOLTS 5", nullptr), 0);
  EXPECT_LT(UMCBILib__DUMCBICONN2Comm(link, nullptr, "SET_HV", nullptr), 0);
}

}  // namespace
