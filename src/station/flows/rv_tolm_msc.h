// The flows through the outside SCAPIs library (RvTolmMsc): enrolment of the
// finger slot the caller passes (one accepted image per step, the template
// stored at the end), and verification and identification in single mode
// (wait for a usable image, search the card, report, close). Its remove is
// RemoveThreadScapis (delete_all_fingers.h), which empties the card.
#pragma once

namespace dactyl::station {

class FlowHost;

int EnrollThread3(FlowHost& host, int finger);
int VerifyThread3(FlowHost& host, int finger);
int IdentifyThread3(FlowHost& host);

}  // namespace dactyl::station
