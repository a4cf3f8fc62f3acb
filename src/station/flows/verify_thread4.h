// Verification of the finger slot the caller passes through DactylLink: once, or
// continuously with match and mismatch counters (CONTINUE_VERIFY).
#pragma once

namespace dactyl::station {

class FlowHost;

int VerifyThread4(FlowHost& host, int finger);

}  // namespace dactyl::station
