#pragma once
// One command to every detector, with the statuses looked at.

#include <string>
#include <vector>

namespace acquisition {

// Sends command to detectors 1..12 in turn (address, open, command, close)
// and returns, in order, the numbers of those that refused it: their address,
// open or command failed. A failed close is not a refusal: the command was
// taken.
std::vector<int> SendToAllDetectors(const char* command);

// The same, then one message naming the refusing detectors whose switch is on
// (one that is off counts nothing either way), "<command> was refused by
// detector 3 (#3); <consequence>", or by "detectors 3 and 7 (#3, #7)". No
// message when every switched-on detector took the command.
void SendToAllDetectorsAndReport(const char* command, const std::string& consequence);

}  // namespace acquisition
