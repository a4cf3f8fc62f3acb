// Enrolment of the finger slot the caller passes through DactylLink, with 8- or
// 16-bit sensor images: one press per step until ENROLL_TIMES steps are
// stored; an aborted run deletes the partly enrolled slot.
#pragma once

namespace dactyl::station {

class FlowHost;

int EnrollThread4(FlowHost& host, int finger);

}  // namespace dactyl::station
