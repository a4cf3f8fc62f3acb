/*
 * Runs the loop for one control connection: read a line, parse it, answer with exactly one line,
 * repeat. A malformed command only gets an error line and the loop goes on. End of input, a line
 * that is unfinished in time or too long, and a failed send end the connection.
 */
#include "simulator/server/control_channel.h"

#include <variant>

#include "simulator/server/socket_io.h"

namespace dactyl::sim {

void serve_control_connection(int fd, std::chrono::milliseconds line_timeout, const ControlChannelHandlers& handlers,
                              ConnectionIdle& idle) {
  // Reply writes are bounded by the same timeout as a line, so a peer that stops reading cannot
  // hold the loop forever.
  net::set_send_timeout(fd, line_timeout);
  for (;;) {
    bool too_long = false;
    idle.waiting();
    auto line = net::read_line(fd, kMaxControlLine, &too_long, line_timeout);
    idle.working();
    if (!line) {
      if (too_long) {
        const std::string refusal = error_line("line longer than " + std::to_string(kMaxControlLine)) + "\n";
        net::write_all(fd, refusal.data(), refusal.size());
      }
      return;
    }
    auto parsed = parse_control_line(*line);
    const auto* command = std::get_if<ControlCommand>(&parsed);
    const bool stop = command && command->verb == ControlCommand::Verb::Stop;
    std::string reply;
    if (!command) reply = error_line(std::get<std::string>(parsed));
    // A stop is answered before it takes effect.
    else reply = stop ? ok_line("stopping") : handlers.execute(*command);
    reply += "\n";
    idle.waiting();  // from the moment the answer leaves
    const bool sent = net::write_all(fd, reply.data(), reply.size());
    // Runs after the write whether or not it succeeded, so the owner's teardown cannot cut off the
    // acknowledgement.
    if (stop) handlers.stop();
    if (!sent) return;
  }
}

}  // namespace dactyl::sim
