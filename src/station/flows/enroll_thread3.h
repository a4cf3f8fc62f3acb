// Enrolment of the finger slot the caller passes through the SCAPIs library
// (solution 3): one accepted image per step, the template stored at the end.
#pragma once

namespace dactyl::station {

class FlowHost;

int EnrollThread3(FlowHost& host, int finger);

}  // namespace dactyl::station
