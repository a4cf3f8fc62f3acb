// One connection of a control channel: a command line in, one reply line out,
// for as long as the peer keeps it open. The socket reader and the USB gadget
// serve their channels the same way; only what a command does differs.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "simulator/server/control_protocol.h"
#include "simulator/server/stream_server.h"

namespace dactyl::sim {

struct ControlChannelHandlers {
  // Carries out a well-formed command other than stop; the reply line.
  std::function<std::string(const ControlCommand&)> execute;
  // Called once the answer to a stop has left: the owner may then tear the
  // channel down at once.
  std::function<void()> stop;
};

// Serves until the peer goes, a send fails or a line is too long to be a
// command (answered with an error first, since no place is left to resume
// reading). A line must be complete `line_timeout` after its first character;
// the waits for the peer's next line are marked through `idle`.
void serve_control_connection(int fd, std::chrono::milliseconds line_timeout, const ControlChannelHandlers& handlers,
                              ConnectionIdle& idle);

}  // namespace dactyl::sim
