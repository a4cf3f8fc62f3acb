// One host connection to the virtual reader: DLR1 requests in, replies out,
// one at a time, until the host goes away or the connection is broken.
#pragma once

#include <chrono>
#include <functional>

#include "simulator/card/card_model.h"
#include "simulator/server/stream_server.h"

namespace dactyl::sim {

// A frame (request header and data, or a control line) must be complete this
// long after its first byte arrived, and a reply must leave within it; the
// wait for the next frame has no limit.
inline constexpr std::chrono::milliseconds kDefaultFrameTimeout{10'000};

// after_request runs after each reply has been sent (the owner saves the
// card's state there when it changed). A malformed header gets a failure
// reply and ends the connection; a frame that stalls ends it silently.
// Injected hang-ups end it too: a reply cut off mid-frame (after_request
// still runs, the command ran), or an unplug, which sends nothing and calls
// `unplug` before the connection closes. `idle`, when given, is told when
// the session waits for the host's next request.
void serve_reader_session(int fd, CardModel& card, const std::function<void()>& after_request,
                          std::chrono::milliseconds frame_timeout = kDefaultFrameTimeout,
                          const std::function<void()>& unplug = {}, ConnectionIdle* idle = nullptr);

}  // namespace dactyl::sim
