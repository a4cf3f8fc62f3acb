#include "transport/polled_exchange.h"

#include <algorithm>
#include <array>
#include <string>

#include "transport/pacer.h"
#include "transport/deadlines.h"
#include "transport/device_io.h"
#include "transport/diagnostic_log.h"
#include "transport/transport_state.h"

namespace dactyl::link {

using protocol::CODE_BUSY, protocol::CODE_CANCELING, protocol::CODE_ERROR, protocol::CODE_OK,
    protocol::CODE_UNKNOWN_CMD, protocol::CommandBlock, protocol::StatusBlock;

void log_failure(std::string_view name, std::string_view suffix) {
  if (name.empty()) return;
  std::string text;
  text.reserve(name.size() + 3 + suffix.size());
  text.append(name).append(" : ").append(suffix);
  AppendLogLine(text);
}

void log_deadline(std::string_view name, const CommandBlock& command) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  if (name.empty()) {
    text = "Command E0 ";
    text += kHex[command.code() >> 4];
    text += kHex[command.code() & 0xF];
  } else {
    text = name;
  }
  AppendLogLine(text + " : CODE_BUSY past the deadline");
}

namespace {

int standard_outcome(const PollSpec& exchange, std::uint8_t status) {
  switch (status) {
    case CODE_ERROR:
      log_failure(exchange.log_name, "CODE_ERROR");
      return CODE_ERROR;
    case CODE_CANCELING:
      log_failure(exchange.log_name, "CODE_CANCELING");
      return CODE_ERROR;
    case CODE_UNKNOWN_CMD:
      log_failure(exchange.log_name, "CODE_UNKNOWN_CMD");
      return CODE_ERROR;
    default:
      log_failure(exchange.log_name, "default");
      return CODE_ERROR;
  }
}

}  // namespace

int PolledExchange(const PollSpec& exchange) {
  if (exchange.clear_cancel) CancelRequested.store(0);
  InProgressMark in_progress(exchange.marks_in_progress);

  std::array<std::uint8_t, StatusBlock::kSize> own_status{};
  std::uint8_t* status = exchange.status_buffer != nullptr ? exchange.status_buffer : own_status.data();

  // A cancellable poll waits for a finger and ends on a press or a cancel;
  // every other poll gives a busy reader a deadline.
  const bool waits_for_finger = exchange.cancel_result.has_value();
  // A bound on retried failed transfers is never cut shorter by it.
  const std::uint32_t deadline =
      std::max(busy_deadline_ms(exchange.timeout_seconds), exchange.retry_failed_transfers_ms.value_or(0));
  Pacer pacer(kTickMs, waits_for_finger ? std::nullopt : std::optional(deadline),
              waits_for_finger ? stop_on_cancel() : StopCondition{});
  bool failing = false;  // since failing_since, every transfer failed
  std::uint64_t failing_since = 0;
  for (;;) {
    const Pacer::Slot slot = pacer.next();
    if (slot == Pacer::Slot::Stopped) return *exchange.cancel_result;
    if (slot == Pacer::Slot::TimeUp) {
      log_deadline(exchange.log_name, exchange.command);
      return CODE_ERROR;
    }

    const std::uint64_t sent_at = pacer.elapsed_ms();
    std::fill_n(status, StatusBlock::kSize, std::uint8_t{0});
    if (!receive(exchange.handle, exchange.command, status, StatusBlock::kSize, exchange.timeout_seconds)) {
      if (exchange.retry_failed_transfers_ms) {
        if (!failing) failing_since = sent_at;
        failing = true;
        if (pacer.elapsed_ms() - failing_since < *exchange.retry_failed_transfers_ms) continue;
      }
      log_failure(exchange.log_name, exchange.transfer_fail_suffix);
      return CODE_ERROR;
    }
    failing = false;

    const StatusBlock reply = StatusBlock::parse(status);
    if (reply.echo != exchange.command.code()) {
      log_failure(exchange.log_name, "Buffer[0] != LastCmd");
      return CODE_ERROR;
    }
    if (reply.status == CODE_OK) return exchange.on_ok ? exchange.on_ok(reply) : CODE_OK;
    if (reply.status == CODE_BUSY) continue;
    if (exchange.on_status) {
      const int outcome = exchange.on_status(reply);
      if (outcome == kPollAgain) continue;
      if (outcome != kStandardOutcome) return outcome;
    }
    return standard_outcome(exchange, reply.status);
  }
}

}  // namespace dactyl::link
