#include "station/flows/settle_card_leds.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "station/flows/flow_host.h"

namespace dactyl::station {

// Ten attempts, one every 500 ms: about five seconds of trying. An attempt
// that itself takes longer (a reader answering busy holds each for its 10 s
// time-out) uses up the periods it spans, so the whole stays near those five
// seconds instead of ten full time-outs.
void SettleCardLeds(FlowHost& host) {
  constexpr auto kPeriod = std::chrono::milliseconds(500);
  constexpr int kMaxAttempts = 10;
  const auto start = std::chrono::steady_clock::now();
  int failures = 0;
  for (int period = 1; host.State().m_bDeviceConnected.load() != 0; ++period) {
    std::this_thread::sleep_until(start + period * kPeriod);
    if (failures >= kMaxAttempts || period > kMaxAttempts) break;
    if (host.Dll().ChangeLEDsStatus(3) == DL_CODE_OK) break;
    ++failures;
    // Whole periods an attempt overran are not tried again.
    period = std::max(period, static_cast<int>((std::chrono::steady_clock::now() - start) / kPeriod));
  }
}

}  // namespace dactyl::station
