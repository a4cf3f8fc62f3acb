/*
 * Holds the faults injected for tests and decides, for each request, which one applies. apply()
 * takes the first matching fault in the order added and turns it into a Decision that
 * CardModel::handle() follows. It also counts how many requests each fault has affected and drops
 * the fault when it is used up or, for Busy, when its time has run out.
 */
#include "simulator/card/faults.h"

namespace dactyl::sim {

namespace {

// An unset stage matches every stage of the code.
bool matches(const Fault& f, const Request& r) { return f.code == r.code() && (!f.stage || *f.stage == r.stage()); }

// Status-shaped faults only touch requests that read from the card.
bool reads(const Request& r) { return r.direction == Direction::FromDevice; }

}  // namespace

std::string describe(const Fault& f) {
  std::string where = hex_byte(f.code) + (f.stage ? " stage " + std::to_string(*f.stage) : "");
  std::string times = f.count == 0 ? " until cleared" : " x" + std::to_string(f.count);
  switch (f.kind) {
    case Fault::Kind::Status: return "status " + std::to_string(f.status) + " for " + where + times;
    case Fault::Kind::WrongEcho: return "wrong echo for " + where + times;
    case Fault::Kind::NoReply: return "no reply for " + where + times;
    case Fault::Kind::Fail: return "failed transfer for " + where + times;
    case Fault::Kind::Busy: return "busy " + std::to_string(f.busy_ms) + " ms for " + where;
    case Fault::Kind::Cut: return "reply cut off for " + where + times;
    case Fault::Kind::Unplug: return "unplugged at " + where;
  }
  return "unknown fault";
}

std::vector<Fault> FaultPlan::active() const {
  std::vector<Fault> list;
  for (const auto& e : faults_) list.push_back(e.fault);
  return list;
}

FaultPlan::Decision FaultPlan::apply(const Request& r, std::uint64_t now_ms) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    auto& e = *it;
    if (!matches(e.fault, r)) continue;
    const bool status_shaped = e.fault.kind == Fault::Kind::Status || e.fault.kind == Fault::Kind::Busy;
    // A Status or Busy fault passes over writes, so a later fault in the list can still apply to
    // them.
    if (status_shaped && !reads(r)) continue;

    Decision d;
    if (e.fault.kind == Fault::Kind::Busy) {
      // The busy period starts with the first matching read, not when the fault is added.
      if (!e.busy_until) e.busy_until = now_ms + e.fault.busy_ms;
      if (now_ms >= *e.busy_until) {
        faults_.erase(it);
        // An expired Busy fault is removed, and the search restarts so a later fault can still
        // apply to this same request.
        return apply(r, now_ms);
      }
      d.replace = busy_reply(r.code());
      return d;
    }
    switch (e.fault.kind) {
      case Fault::Kind::Status: d.replace = status_reply(r.code(), e.fault.status); break;
      case Fault::Kind::WrongEcho: d.corrupt_echo = true; break;
      case Fault::Kind::NoReply: d.replace = Reply{true, true, {}}; break;
      case Fault::Kind::Fail: d.replace = failed_reply(); break;
      case Fault::Kind::Cut: d.cut = true; break;
      case Fault::Kind::Unplug: d.replace = Reply{true, true, {}, Reply::Hangup::Unplug}; break;
      case Fault::Kind::Busy: break;
    }
    // A count of 0 keeps the fault until clear(). With a count of 2, the first use leaves it in
    // place and the second removes it.
    if (e.fault.count != 0 && ++e.used >= e.fault.count) faults_.erase(it);
    return d;
  }
  return {};
}

}  // namespace dactyl::sim
