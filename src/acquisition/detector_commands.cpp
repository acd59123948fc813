/*
 * Sends one command to the detectors in turn over the single shared connection, so each is closed
 * before the next is addressed. Refusals are collected, not thrown, and one message covers them
 * all.
 */
#include "acquisition/detector_commands.h"

#include "acquisition/acquisition_state.h"
#include "acquisition/run_state.h"
#include "detectors/mcb.h"
#include "platform/userint.h"

namespace acquisition {

std::vector<int> SendToAllDetectors(const char* command) {
  std::vector<int> refused;
  for (int n = 1; n <= 12; ++n) {
    // SAS and AddressS are shared variables and are left at "#12" after the loop.
    FormatAddress(SAS, n);
    AddressS = SAS;
    // Every step is taken whatever the earlier ones gave, so that the link is
    // left closed as before.
    bool ok = UMCBILib__DUMCBICONN2SetAddress(UCONN2Handle, nullptr, AddressS) >= 0;
    // The call stands before "&& ok" so that an earlier failure cannot short-circuit it away.
    ok = UMCBILib__DUMCBICONN2Open(UCONN2Handle, nullptr) >= 0 && ok;
    ok = UMCBILib__DUMCBICONN2Comm(UCONN2Handle, nullptr, command, nullptr) >= 0 && ok;
    UMCBILib__DUMCBICONN2Close(UCONN2Handle, nullptr);
    if (!ok) refused.push_back(n);
  }
  return refused;
}

void SendToAllDetectorsAndReport(const char* command, const std::string& consequence) {
  std::vector<int> named;
  for (int n : SendToAllDetectors(command)) {
    if (app::ZelkFlag(n) == 1) named.push_back(n);
  }
  if (named.empty()) return;
  std::string numbers, addresses;
  for (std::size_t i = 0; i < named.size(); ++i) {
    // Refusals by 3, 7 and 9 give "3, 7 and 9" in numbers and "#3, #7, #9" in addresses.
    const char* sep = i == 0 ? "" : (i + 1 == named.size() ? " and " : ", ");
    numbers += sep + std::to_string(named[i]);
    addresses += (i == 0 ? "" : ", ") + std::string("#") + std::to_string(named[i]);
  }
  const std::string text = "\"" + std::string(command) + "\" was refused by detector" +
                           (named.size() > 1 ? "s " : " ") + numbers + " (" + addresses + "); " +
                           consequence;
  MessagePopup("Detectors", text.c_str());
}

}  // namespace acquisition
