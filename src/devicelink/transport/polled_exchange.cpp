/*
 * Runs one status poll to its end: each slot from a Pacer sends one status request, and the reply
 * decides whether to poll again, hand the status to the command's own handlers, or fail with a
 * line in the diagnostic log. A poll with a cancel result has no deadline and stops on the cancel
 * flag; every other poll has a Pacer limit taken from TransferRetry and the request time-out. Log
 * lines are joined in a fixed buffer, so the logging paths do not allocate.
 */
#include "transport/polled_exchange.h"

#include <algorithm>
#include <array>

#include "transport/pacer.h"
#include "transport/deadlines.h"
#include "transport/device_io.h"
#include "transport/diagnostic_log.h"
#include "transport/transfer_retry.h"
#include "transport/transport_state.h"

namespace dactyl::link {

using protocol::CODE_BUSY, protocol::CODE_CANCELING, protocol::CODE_ERROR, protocol::CODE_OK,
    protocol::CODE_UNKNOWN_CMD, protocol::CommandBlock, protocol::StatusBlock;

namespace {

// Joins the parts of a log line in a fixed buffer, cut to the longest line the
// log keeps, so that logging never allocates and cannot throw.
class LogText {
 public:
  // A part that does not fit is cut to the room left, and later parts add nothing once the buffer
  // is full.
  LogText& add(std::string_view part) noexcept {
    const std::size_t room = text_.size() - length_;
    const std::size_t taken = std::min(part.size(), room);
    std::copy_n(part.data(), taken, text_.data() + length_);
    length_ += taken;
    return *this;
  }
  std::string_view view() const noexcept { return {text_.data(), length_}; }

 private:
  std::array<char, kMaxLogLine> text_{};
  std::size_t length_ = 0;
};

}  // namespace

void log_failure(std::string_view name, std::string_view suffix) noexcept {
  if (name.empty()) return;
  LogText text;
  AppendLogLine(text.add(name).add(" : ").add(suffix).view());
}

void log_deadline(std::string_view name, const CommandBlock& command) noexcept {
  static constexpr char kHex[] = "0123456789ABCDEF";
  LogText text;
  if (name.empty()) {
    // The command code as two upper-case hex digits: a code of 0x3A writes "Command E0 3A".
    const char code[] = {kHex[command.code() >> 4], kHex[command.code() & 0xF]};
    text.add("Command E0 ").add(std::string_view(code, sizeof code));
  } else {
    text.add(name);
  }
  AppendLogLine(text.add(" : CODE_BUSY past the deadline").view());
}

namespace {

// Every status that reaches here returns CODE_ERROR; only the log suffix differs, with "default"
// for any status not named.
int standard_outcome(const PollSpec& exchange, std::uint8_t status) {
  switch (status) {
    case CODE_ERROR: log_failure(exchange.log_name, "CODE_ERROR"); return CODE_ERROR;
    case CODE_CANCELING: log_failure(exchange.log_name, "CODE_CANCELING"); return CODE_ERROR;
    case CODE_UNKNOWN_CMD: log_failure(exchange.log_name, "CODE_UNKNOWN_CMD"); return CODE_ERROR;
    default: log_failure(exchange.log_name, "default"); return CODE_ERROR;
  }
}

}  // namespace

int PolledExchange(const PollSpec& exchange) {
  // Cleared before the Pacer is built, so a cancel left over from an earlier command does not stop
  // this poll at its first slot.
  if (exchange.clear_cancel) CancelRequested.store(0);
  InProgressMark in_progress(exchange.marks_in_progress);

  std::array<std::uint8_t, StatusBlock::kSize> own_status{};
  std::uint8_t* status = exchange.status_buffer != nullptr ? exchange.status_buffer : own_status.data();

  // A cancellable poll waits for a finger and ends on a press or a cancel;
  // every other poll gives a busy reader a deadline.
  const bool waits_for_finger = exchange.cancel_result.has_value();
  TransferRetry retry(exchange.retry_failed_transfers_ms);
  Pacer pacer(kTickMs, waits_for_finger ? std::nullopt : std::optional(retry.deadline_ms(exchange.timeout_seconds)),
              waits_for_finger ? stop_on_cancel() : StopCondition{});
  for (;;) {
    const Pacer::Slot slot = pacer.next();
    // Only a poll with a cancel result is given stop_on_cancel(), so Stopped means cancel_result
    // holds a value.
    if (slot == Pacer::Slot::Stopped) return *exchange.cancel_result;
    if (slot == Pacer::Slot::TimeUp) {
      log_deadline(exchange.log_name, exchange.command);
      return CODE_ERROR;
    }

    // The send time lets TransferRetry count a run of failures from when the first failing request
    // went out.
    const std::uint64_t sent_at = pacer.elapsed_ms();
    // Zeroed before each request, so a short or empty reply is not parsed from the previous
    // reply's bytes.
    std::fill_n(status, StatusBlock::kSize, std::uint8_t{0});
    if (!receive(exchange.handle, exchange.command, status, StatusBlock::kSize, exchange.timeout_seconds)) {
      // Continuing waits for the next tick before the next request.
      if (retry.retry_after_failure(sent_at, pacer.elapsed_ms())) continue;
      log_failure(exchange.log_name, exchange.transfer_fail_suffix);
      return CODE_ERROR;
    }
    // A carried-out request ends any run of failed transfers, so the retry window restarts from
    // the next failure.
    retry.succeeded();

    const StatusBlock reply = StatusBlock::parse(status);
    // A reply whose first byte is not this command's code answers some other command and ends the
    // poll.
    if (reply.echo != exchange.command.code()) {
      log_failure(exchange.log_name, "Buffer[0] != LastCmd");
      return CODE_ERROR;
    }
    if (reply.status == CODE_OK) return exchange.on_ok ? exchange.on_ok(reply) : CODE_OK;
    if (reply.status == CODE_BUSY) continue;
    if (exchange.on_status) {
      const int outcome = exchange.on_status(reply);
      // kPollAgain keeps polling like a busy reply; kStandardOutcome falls through to the common
      // error handling; any other value is the poll's result.
      if (outcome == kPollAgain) continue;
      if (outcome != kStandardOutcome) return outcome;
    }
    return standard_outcome(exchange, reply.status);
  }
}

}  // namespace dactyl::link
