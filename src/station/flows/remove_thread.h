// Removal of the finger slot the caller passes through DactylLink. The buttons
// are not locked while it runs; no status text is shown.
#pragma once

namespace dactyl::station {

class FlowHost;

int RemoveThread(FlowHost& host, int finger);

}  // namespace dactyl::station
