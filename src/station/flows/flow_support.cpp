#include <chrono>
#include <thread>

#include "station/flows/flow_host.h"

namespace dactyl::station {

void SleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace dactyl::station
