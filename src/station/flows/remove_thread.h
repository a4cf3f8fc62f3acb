// Removal of finger slot m_nSelectedFinger through DactylLink. The buttons
// are not locked while it runs; no status text is shown.
#pragma once

namespace dactyl::station {

class FlowHost;

int RemoveThread(FlowHost& host);

}  // namespace dactyl::station
