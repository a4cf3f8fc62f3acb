// Faults injected for tests: the card answers chosen requests wrongly on
// purpose. A fault names a command code and optionally a stage; the first
// matching fault, in the order added, applies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulator/card/request_reply.h"

namespace dactyl::sim {

struct Fault {
  enum class Kind : std::uint8_t {
    Status,     // answer status requests with `status` instead of running the command
    WrongEcho,  // run the command, but byte 0 of the reply is not the command code
    NoReply,    // read the request and send nothing (the host times out)
    Fail,       // report the request as not carried out
    Busy,       // answer status requests CODE_BUSY for busy_ms from the first one
    Cut,        // run the command, send the first half of the reply frame, close the connection
    Unplug,     // the reader is unplugged as the request arrives: no reply, the entry disappears
  };
  Kind kind = Kind::Status;
  std::uint8_t code = 0;
  std::optional<std::uint8_t> stage;  // every stage when unset
  std::uint8_t status = 0;
  std::uint32_t count = 1;  // requests it affects; 0 = until cleared (Busy: ends by time)
  std::uint32_t busy_ms = 0;

  static Fault answer(std::uint8_t code, std::uint8_t status, std::uint32_t count = 1) {
    return make(Kind::Status, code, status, count, 0);
  }
  static Fault wrong_echo(std::uint8_t code, std::uint32_t count = 1) {
    return make(Kind::WrongEcho, code, 0, count, 0);
  }
  static Fault no_reply(std::uint8_t code, std::uint32_t count = 1) { return make(Kind::NoReply, code, 0, count, 0); }
  static Fault failure(std::uint8_t code, std::uint32_t count = 1) { return make(Kind::Fail, code, 0, count, 0); }
  static Fault busy_for(std::uint8_t code, std::uint32_t ms) { return make(Kind::Busy, code, 0, 0, ms); }
  static Fault cut(std::uint8_t code, std::uint32_t count = 1) { return make(Kind::Cut, code, 0, count, 0); }
  static Fault unplug(std::uint8_t code) { return make(Kind::Unplug, code, 0, 1, 0); }
  Fault on_stage(std::uint8_t only) const {
    Fault copy = *this;
    copy.stage = only;
    return copy;
  }

 private:
  static Fault make(Kind kind, std::uint8_t code, std::uint8_t status, std::uint32_t count, std::uint32_t ms) {
    Fault f;
    f.kind = kind;
    f.code = code;
    f.status = status;
    f.count = count;
    f.busy_ms = ms;
    return f;
  }
};

std::string describe(const Fault& fault);

class FaultPlan {
 public:
  void add(const Fault& fault) { faults_.push_back({fault, std::nullopt, 0}); }
  void clear() { faults_.clear(); }
  std::vector<Fault> active() const;

  struct Decision {
    std::optional<Reply> replace;  // answer this instead of running the command
    bool corrupt_echo = false;     // run the command, then spoil byte 0
    bool cut = false;              // run the command, then send only part of the reply
  };
  Decision apply(const Request& request, std::uint64_t now_ms);

 private:
  struct Entry {
    Fault fault;
    std::optional<std::uint64_t> busy_until;
    std::uint32_t used;
  };
  std::vector<Entry> faults_;
};

}  // namespace dactyl::sim
