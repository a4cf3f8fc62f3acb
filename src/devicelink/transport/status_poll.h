// The status poll that every maintenance command runs: one request at once,
// then at most one per 100 ms tick while the reader answers busy, exactly the
// rhythm of PolledExchange. It differs where these commands need it: replies
// of up to 10 bytes (the long vendor code form), an observer that sees every
// reply echoing the command (some commands take their outputs from busy
// replies too), no log lines, and the final reply handed back unmapped so
// each family applies its own result mapping.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

#include "protocol/frames.h"

namespace dactyl::link {

struct PolledReply {
  static constexpr std::size_t kMaxLength = 10;
  enum class End { Answered, TransferFailed, WrongEcho, TimedOut };

  End end = End::TransferFailed;
  std::array<std::uint8_t, kMaxLength> bytes{};

  bool answered() const { return end == End::Answered; }
  std::uint8_t status() const { return bytes[1]; }
  std::uint8_t operator[](std::size_t index) const { return bytes[index]; }
};

// A non-owning reference to a callable taking a reply; it never allocates,
// so a poll cannot throw. The callable must outlive the poll.
class ReplyObserver {
 public:
  ReplyObserver() = default;
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, ReplyObserver>)
      ReplyObserver(F&& callable)  // NOLINT: implicit like std::function
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        call_([](void* object, const PolledReply& reply) {
          (*static_cast<std::remove_reference_t<F>*>(object))(reply);
        }) {}

  explicit operator bool() const { return call_ != nullptr; }
  void operator()(const PolledReply& reply) const { call_(object_, reply); }

 private:
  void* object_ = nullptr;
  void (*call_)(void*, const PolledReply&) = nullptr;
};

struct StatusPoll {
  void* handle = nullptr;
  protocol::CommandBlock command;
  std::uint32_t timeout_seconds = 10;
  std::uint32_t reply_length = protocol::StatusBlock::kSize;  // at most PolledReply::kMaxLength
  bool clear_cancel = false;
  // When set, failed transfers are retried at the next tick for at most this
  // long from the first failure in a row; without it one failure ends the poll.
  std::optional<std::uint32_t> retry_failed_transfers_ms;
  // Called for every reply that echoes the command, busy ones included.
  ReplyObserver on_echoed;
};

// Polls until a reply other than CODE_BUSY, a failed transfer or a wrong echo,
// or until the reader has stayed busy past the deadline (deadlines.h).
PolledReply poll_status(const StatusPoll& poll);

// One status request without polling: a busy reply is final.
PolledReply request_status(void* handle, const protocol::CommandBlock& command, std::uint32_t timeout_seconds,
                           std::uint32_t reply_length = protocol::StatusBlock::kSize);

// Result mappings shared by the maintenance families. A failed transfer or a
// wrong echo gives 2 in every one of them.
// CODE_OK gives `ok_result`, every other final status 2.
unsigned char ok_or_failure(const PolledReply& reply, unsigned char ok_result = 1);
// CODE_OK gives 1, every other final status is returned as it is.
unsigned char ok_or_status(const PolledReply& reply);

}  // namespace dactyl::link
