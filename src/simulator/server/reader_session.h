// One host connection to the virtual reader: DLR1 requests in, replies out,
// one at a time, until the host goes away or the connection is broken.
#pragma once

#include <functional>

#include "simulator/card/card_model.h"

namespace dactyl::sim {

// after_request runs after each reply has been sent (the owner saves the
// card's state there when it changed).
void serve_reader_session(int fd, CardModel& card, const std::function<void()>& after_request);

}  // namespace dactyl::sim
