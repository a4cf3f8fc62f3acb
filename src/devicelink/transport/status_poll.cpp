/*
 * Runs the status request loop behind maintenance commands. poll_status asks once per pacer slot,
 * lets TransferRetry decide whether a failed transfer is tried again, and keeps going while the
 * reply echoes the command with CODE_BUSY. request_status sends a single request. The two mapping
 * helpers turn the final reply into the byte callers return. The pacer's elapsed_ms() is the one
 * clock that both the deadline and the retry bound are measured against.
 */
#include "transport/status_poll.h"

#include <algorithm>

#include "transport/deadlines.h"
#include "transport/device_io.h"
#include "transport/polled_exchange.h"
#include "transport/pacer.h"
#include "transport/transfer_retry.h"
#include "transport/transport_state.h"

namespace dactyl::link {

PolledReply poll_status(const StatusPoll& poll) {
  // A pending cancel is cleared before the first request, and only when the poll asks for it.
  if (poll.clear_cancel) CancelRequested.store(0);
  // Caps the read at the reply buffer's size, so a reply_length of 16 reads only 10 bytes.
  const std::uint32_t length = std::min<std::uint32_t>(poll.reply_length, PolledReply::kMaxLength);

  TransferRetry retry(poll.retry_failed_transfers_ms);
  // Takes the longer of the busy deadline and the retry bound, so retries are never cut off early
  // by the deadline.
  Pacer pacer(kTickMs, retry.deadline_ms(poll.timeout_seconds));
  PolledReply reply;
  for (;;) {
    // On time-up, the bytes of the last reply are handed back with TimedOut.
    if (pacer.next() == Pacer::Slot::TimeUp) {
      log_deadline("", poll.command);
      reply.end = PolledReply::End::TimedOut;
      return reply;
    }
    // Stamped before the transfer, so a run of failures counts from when its first failed request
    // was sent, not from when it failed.
    const std::uint64_t sent_at = pacer.elapsed_ms();
    // Zeroing first makes bytes past `length`, or past a short reply, read as 0 instead of as
    // leftovers from the previous round.
    reply.bytes.fill(0);
    if (!receive(poll.handle, poll.command, reply.bytes.data(), length, poll.timeout_seconds)) {
      // `continue` returns to pacer.next(), so a retry waits for the next tick.
      if (retry.retry_after_failure(sent_at, pacer.elapsed_ms())) continue;
      reply.end = PolledReply::End::TransferFailed;
      return reply;
    }
    retry.succeeded();

    // The echo is checked before the status, so a wrong echo ends the poll even when it carries
    // CODE_BUSY.
    if (reply[0] != poll.command.code()) {
      reply.end = PolledReply::End::WrongEcho;
      return reply;
    }
    reply.end = PolledReply::End::Answered;
    // The observer runs before the busy test, so it also sees the busy replies that the loop goes
    // on to skip.
    if (poll.on_echoed) poll.on_echoed(reply);
    if (reply.status() != CODE_BUSY) return reply;
  }
}

PolledReply request_status(void* handle, const CommandBlock& command, std::uint32_t timeout_seconds,
                           std::uint32_t reply_length) {
  PolledReply reply;
  const std::uint32_t length = std::min<std::uint32_t>(reply_length, PolledReply::kMaxLength);
  // On a failed transfer the default end, TransferFailed, is returned with all-zero bytes.
  if (!receive(handle, command, reply.bytes.data(), length, timeout_seconds)) return reply;
  reply.end = reply[0] == command.code() ? PolledReply::End::Answered : PolledReply::End::WrongEcho;
  return reply;
}

unsigned char ok_or_failure(const PolledReply& reply, unsigned char ok_result) {
  return reply.answered() && reply.status() == CODE_OK ? ok_result : CODE_ERROR;
}

unsigned char ok_or_status(const PolledReply& reply) {
  if (!reply.answered()) return CODE_ERROR;
  // Any other status passes through as it is, so a CODE_BUSY from request_status reaches the
  // caller unchanged.
  return reply.status() == CODE_OK ? 1 : reply.status();
}

}  // namespace dactyl::link
