// Verification and identification through the SCAPIs library (solution 3),
// single mode: wait for a usable image, search the card, report, close.
#pragma once

namespace dactyl::station {

class FlowHost;

int VerifyThread3(FlowHost& host, int finger);
int IdentifyThread3(FlowHost& host);

}  // namespace dactyl::station
