// What the sockets of every system share: lines read a byte at a time.
#include "simulator/server/socket_io.h"

namespace dactyl::sim::net {

std::optional<std::string> read_line(int fd, std::size_t max_length, bool* too_long,
                                     std::chrono::milliseconds finish_within) {
  if (too_long) *too_long = false;
  std::string line;
  char c = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The first byte is awaited without limit; only when it arrives does the finish_within deadline
  // start, and later bytes are read against it. With finish_within zero no deadline is set and
  // every byte blocks without limit.
  auto next = [&] {
    if (!deadline) {
      if (!read_exact(fd, &c, 1)) return false;
      if (finish_within.count() > 0) deadline = std::chrono::steady_clock::now() + finish_within;
      return true;
    }
    return read_exact_until(fd, &c, 1, *deadline) == ReadOutcome::Done;
  };
  while (next()) {
    if (c == '\n') {
      // A CRLF ending is accepted by dropping the carriage return, so "stop\r\n" returns "stop".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Checked before appending, so a line of exactly max_length characters still succeeds; one
    // more character before the newline makes it too long.
    if (line.size() >= max_length) {
      if (too_long) *too_long = true;
      return std::nullopt;
    }
    line.push_back(c);
  }
  return std::nullopt;
}

}  // namespace dactyl::sim::net
