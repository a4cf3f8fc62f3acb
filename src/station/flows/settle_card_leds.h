// After an enrolment the card's LEDs are settled: ChangeLEDsStatus(3) once
// every 500 ms, while the reader is connected, until it is accepted or ten
// attempts have failed. The worker sleeps until each next period.
#pragma once

namespace dactyl::station {

class FlowHost;

void SettleCardLeds(FlowHost& host);

}  // namespace dactyl::station
