#include "station/flows/settle_card_leds.h"

#include <chrono>
#include <thread>

#include "station/flows/flow_host.h"

namespace dactyl::station {

void SettleCardLeds(FlowHost& host) {
  constexpr auto kPeriod = std::chrono::milliseconds(500);
  constexpr int kMaxFailures = 10;
  const auto start = std::chrono::steady_clock::now();
  int failures = 0;
  for (int period = 1; host.State().m_bDeviceConnected.load() != 0; ++period) {
    std::this_thread::sleep_until(start + period * kPeriod);
    if (failures >= kMaxFailures) break;
    if (host.Dll().ChangeLEDsStatus(3) == 1) break;
    ++failures;
  }
}

}  // namespace dactyl::station
