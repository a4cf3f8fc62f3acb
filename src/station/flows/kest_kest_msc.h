// The flows of the KEST reader with the KEST card (KestKestMsc) through
// DactylLink, with 8- or 16-bit sensor images:
// - enrolment of the finger slot the caller passes: one press per step until
//   ENROLL_TIMES steps are stored; an aborted run deletes the partly enrolled
//   slot;
// - verification of that slot: once, or continuously with match and mismatch
//   counters (CONTINUE_VERIFY);
// - identification: which of the five slots matches the finger on the
//   sensor; once, or continuously (CONTINUE_IDENTIFY).
#pragma once

namespace dactyl::station {

class FlowHost;

int EnrollThread4(FlowHost& host, int finger);
int VerifyThread4(FlowHost& host, int finger);
int IdentifyThread4(FlowHost& host);

}  // namespace dactyl::station
