// Deletes every enrolled finger: with SCAPIs active through PSEmpty, with
// DactylLink active slot by slot (1 to 5, stopping at the first failure).
// Also what Remove runs with solution 3 (RemoveThreadScapis).
#pragma once

namespace dactyl::station {

class FlowHost;

void DeleteAllFingers(FlowHost& host);
int RemoveThreadScapis(FlowHost& host);

}  // namespace dactyl::station
