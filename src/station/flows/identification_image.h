// The image of the last identification, read off the card after a
// DactylLink verify or identify, converted to 8 bits when the sensor gives 16.
// Buffers are sized from the reported geometry and depth.
#pragma once

#include <string>

#include <vector>

namespace dactyl::station {

class FlowHost;

enum class SizeQuery { kQuerySizeEx, kQuerySize16, kQuerySize };

// False when the size query fails (`sized` tells which step failed).
bool ReadIdentificationImage(FlowHost& host, SizeQuery query, int& width, int& height,
                             std::vector<unsigned char>& image8, bool& sized);

// The text of a matched finger number: TXT_FINGER_n_MATCHED for 1-5, and
// TXT_NO_MATCH for a number outside them.
std::string MatchedFingerText(const FlowHost& host, int finger);

// Waits until the finger is lifted (IsFingerOn no longer 1), pausing between
// calls; ends early on the DactylLink cancel (State().m_signals).
void WaitFingerLifted(FlowHost& host);

// Waits for a finger on the sensor; false when cancelled (the flag is read,
// not cleared; a Cancel that came before the wait counts) or when the reader
// stops answering. Shows TXT_PRESS_FINGER while it waits.
bool WaitFingerOn(FlowHost& host);

}  // namespace dactyl::station
