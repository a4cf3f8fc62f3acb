// Identification through DactylLink: which of the five slots matches the
// finger on the sensor; once, or continuously (CONTINUE_IDENTIFY).
#pragma once

#include <string>

namespace dactyl::station {

class FlowHost;

int IdentifyThread4(FlowHost& host);

// The text of a matched finger number: TXT_FINGER_n_MATCHED for 1-5, and
// TXT_NO_MATCH for a number outside them.
std::string MatchedFingerText(const FlowHost& host, int finger);

}  // namespace dactyl::station
