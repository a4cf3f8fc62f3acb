// Verification of finger slot m_nSelectedFinger through DactylLink: once, or
// continuously with match and mismatch counters (CONTINUE_VERIFY).
#pragma once

namespace dactyl::station {

class FlowHost;

int VerifyThread4(FlowHost& host);

}  // namespace dactyl::station
