/*
 * Sends status requests to a reader and reads the replies. poll_status repeats the request at most
 * once per kTickMs. It stops when the reader answers with a status other than CODE_BUSY, echoes
 * another command code, or a transfer fails past the optional retry window. request_status makes a
 * single request with no retry. Both cap the reply at PolledReply::kMaxLength and set reply.end to
 * say how the exchange ended. ok_or_failure and ok_or_status turn a reply into the one-byte
 * results of the exports, with 2 when there was no answer.
 */
#include "maintenance/status_poll.h"

#include <algorithm>

#include "transport/clock.h"
#include "transport/device_io.h"
#include "transport/polled_exchange.h"
#include "transport/transport_state.h"

namespace dactyl::link {

PolledReply poll_status(const StatusPoll& poll) {
  // Clears the shared CancelRequested flag only when the caller asks for it.
  if (poll.clear_cancel) CancelRequested.store(0);
  const std::uint32_t length = std::min<std::uint32_t>(poll.reply_length, PolledReply::kMaxLength);

  Clock& time = clock();
  const std::uint64_t start = time.now_ms();
  std::uint64_t last_tick = 0;
  bool first_send = true;
  bool failing = false;
  std::uint64_t failing_since = 0;

  PolledReply reply;
  for (;;) {
    const std::uint64_t now = time.now_ms();
    // The first request goes out at once, and each later one waits for the next tick boundary.
    // With a 100 ms tick, a request at 250 ms is tick 2, so the next one waits until 300 ms.
    const std::uint64_t tick = (now - start) / kTickMs;
    if (!first_send && tick == last_tick) {
      time.wait_until(start + (last_tick + 1) * kTickMs, nullptr);
      continue;
    }
    last_tick = tick;
    first_send = false;

    // Zeroed before each request so bytes left from a busy reply cannot show through a shorter
    // one.
    reply.bytes.fill(0);
    if (!receive(poll.handle, poll.command, reply.bytes.data(), length, poll.timeout_seconds)) {
      if (poll.retry_failed_transfers_ms) {
        // The retry window runs from the first failure in a row. Any successful transfer resets
        // it. Each retry still waits for the next tick.
        if (!failing) failing_since = now;
        failing = true;
        if (time.now_ms() - failing_since < *poll.retry_failed_transfers_ms) continue;
      }
      reply.end = PolledReply::End::TransferFailed;
      return reply;
    }
    failing = false;

    if (reply[0] != poll.command.code()) {
      reply.end = PolledReply::End::WrongEcho;
      return reply;
    }
    reply.end = PolledReply::End::Answered;
    if (poll.on_echoed) poll.on_echoed(reply);
    // on_echoed sees every correctly echoed reply, busy ones included, before the loop decides
    // whether to go on.
    if (reply.status() != CODE_BUSY) return reply;
  }
}

PolledReply request_status(void* handle, const CommandBlock& command, std::uint32_t timeout_seconds,
                           std::uint32_t reply_length) {
  PolledReply reply;
  const std::uint32_t length = std::min<std::uint32_t>(reply_length, PolledReply::kMaxLength);
  // A failed transfer returns the reply as constructed, without waiting or retrying.
  if (!receive(handle, command, reply.bytes.data(), length, timeout_seconds)) return reply;
  reply.end = reply[0] == command.code() ? PolledReply::End::Answered : PolledReply::End::WrongEcho;
  return reply;
}

unsigned char ok_or_failure(const PolledReply& reply, unsigned char ok_result) {
  // Both a missing answer and a status other than CODE_OK give 2.
  return reply.answered() && reply.status() == CODE_OK ? ok_result : 2;
}

unsigned char ok_or_status(const PolledReply& reply) {
  if (!reply.answered()) return 2;
  // CODE_OK becomes 1; any other status is passed through as it is.
  return reply.status() == CODE_OK ? 1 : reply.status();
}

}  // namespace dactyl::link
