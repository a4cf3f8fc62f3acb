// Every wait of the library, and when it gives up. One place, so the list of
// what can wait for how long is read here and nowhere else.
//
// - Waits for a finger (enrollment capture and status, verification,
//   identification, the image check's first phase) have no deadline: they end
//   on a press, or on DoCancel.
// - Every other poll gives a reader that keeps answering busy the command's own
//   request time-out (3, 5, 10 or 15 s) in all, then fails with a log line: a
//   reader is not busy longer with a command than it may take to answer one
//   request of it.
// - DoCancel gives up after the cancel command's own time-out, 10 s, in all:
//   the wait for a running poll to stop, the re-sends while the reader answers
//   busy and the wait for each answer share that one deadline (a request in
//   flight waits only for the time left; an answer after it is not taken).
// - Connecting to a virtual reader and sending to it honour the request's
//   time-out (opening a reader: 3 s, kOpenTimeoutMs in the virtual-reader
//   client, which sits below this layer); a reply that does not come within it fails
//   the request (a time-out of 0 waits 1 s).
// - The image upload's phases have 5 s each; failed transfers that are retried
//   stop after 5 s in a row.
#pragma once

#include <algorithm>
#include <cstdint>

namespace dactyl::link {

inline constexpr std::uint32_t kCancelDeadlineMs = 10'000;

// How long a poll that is not waiting for a finger lets the reader stay busy.
constexpr std::uint32_t busy_deadline_ms(std::uint32_t request_timeout_seconds) {
  return 1000 * std::max<std::uint32_t>(request_timeout_seconds, 1);
}

}  // namespace dactyl::link
