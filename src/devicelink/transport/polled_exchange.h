// PolledExchange: the procedure every vendor command runs while the card
// answers busy. One status request goes out at once, then at most one per
// 100 ms tick counted from the start, until the card gives a final answer.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "protocol/frames.h"
#include "transport/pacer.h"

namespace dactyl::link {

// What a command-specific status handler may answer besides a result.
inline constexpr int kPollAgain = INT_MIN;            // keep polling at the next tick
inline constexpr int kStandardOutcome = INT_MIN + 1;  // handle as any command would

struct PollSpec {
  void* handle = nullptr;
  protocol::CommandBlock command;
  std::uint32_t timeout_seconds = 10;
  // Text in front of the colon of the log lines; empty writes no lines.
  std::string_view log_name;
  std::string_view transfer_fail_suffix = "RecvDataTransaction Fail";
  // Receives the status block (at least 8 bytes); null uses an internal one.
  std::uint8_t* status_buffer = nullptr;
  bool clear_cancel = false;
  // When set, CancelRequested ends the poll with this result.
  std::optional<int> cancel_result;
  bool marks_in_progress = false;
  // When set, failed transfers are retried at the next tick for at most this
  // long from the first failure in a row, then the poll fails.
  std::optional<std::uint32_t> retry_failed_transfers_ms;
  // Statuses other than CODE_OK and CODE_BUSY are offered here first; the
  // handler returns a result, kPollAgain, or kStandardOutcome.
  std::function<int(const protocol::StatusBlock&)> on_status;
  // The command's success step on CODE_OK; without one the poll returns 1.
  std::function<int(const protocol::StatusBlock&)> on_ok;
};

int PolledExchange(const PollSpec& exchange);

// Appends "<name> : <suffix>" to the diagnostic log; nothing when name is empty.
// Neither of these allocates or throws.
void log_failure(std::string_view name, std::string_view suffix) noexcept;
// Logs that a reader stayed busy past its deadline: "<name> : CODE_BUSY past
// the deadline", with "Command E0 xx" for commands that log under no name.
void log_deadline(std::string_view name, const protocol::CommandBlock& command) noexcept;

}  // namespace dactyl::link
