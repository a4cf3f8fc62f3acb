#include "simulator/usb_gadget/bot.h"

#include <algorithm>

namespace dactyl::sim::usb {

namespace {

std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr std::uint8_t kFlagDataIn = 0x80;
constexpr std::uint8_t kLunMask = 0x0F;
constexpr std::uint8_t kCdbLengthMask = 0x1F;

}  // namespace

std::optional<Cbw> parse_cbw(const std::uint8_t* bytes, std::size_t size) {
  if (bytes == nullptr || size != kCbwSize || get32(bytes) != kCbwSignature) return std::nullopt;
  // Reserved bits set, or a LUN or command length out of range, make the
  // wrapper not meaningful.
  if ((bytes[12] & ~kFlagDataIn) != 0 || (bytes[13] & ~kLunMask) != 0 || (bytes[14] & ~kCdbLengthMask) != 0)
    return std::nullopt;
  Cbw cbw;
  cbw.tag = get32(bytes + 4);
  cbw.length = get32(bytes + 8);
  cbw.data_in = (bytes[12] & kFlagDataIn) != 0;
  cbw.lun = bytes[13];
  cbw.cdb_length = bytes[14];
  if (cbw.cdb_length < 1 || cbw.cdb_length > kMaxCdbLength) return std::nullopt;
  std::copy(bytes + 15, bytes + kCbwSize, cbw.cdb.begin());
  return cbw;
}

std::array<std::uint8_t, kCbwSize> encode_cbw(const Cbw& cbw) {
  std::array<std::uint8_t, kCbwSize> raw{};
  put32(raw.data(), kCbwSignature);
  put32(raw.data() + 4, cbw.tag);
  put32(raw.data() + 8, cbw.length);
  raw[12] = cbw.data_in ? kFlagDataIn : 0;
  raw[13] = cbw.lun;
  raw[14] = cbw.cdb_length;
  std::copy(cbw.cdb.begin(), cbw.cdb.end(), raw.begin() + 15);
  return raw;
}

std::array<std::uint8_t, kCswSize> encode_csw(std::uint32_t tag, std::uint32_t residue, CswStatus status) {
  std::array<std::uint8_t, kCswSize> raw{};
  put32(raw.data(), kCswSignature);
  put32(raw.data() + 4, tag);
  put32(raw.data() + 8, residue);
  raw[12] = static_cast<std::uint8_t>(status);
  return raw;
}

BotReply plan_reply(const Cbw& cbw, DeviceIntent intent) {
  using Data = DeviceIntent::Data;
  BotReply reply;
  reply.status = intent.status;
  const bool device_in = intent.data == Data::In && !intent.in.empty();
  if (cbw.length == 0) {
    // The host expects no data: a device that wants to move some is out of phase.
    if (device_in || intent.data == Data::Out) reply.status = CswStatus::PhaseError;
    return reply;
  }
  if (cbw.data_in) {
    if (intent.data == Data::Out) {
      reply.stall_in = true;
      reply.residue = cbw.length;
      reply.status = CswStatus::PhaseError;
      return reply;
    }
    if (intent.in.size() > cbw.length) {
      // More than the host asked for: it gets its length, and a phase error.
      reply.send.assign(intent.in.begin(), intent.in.begin() + cbw.length);
      reply.status = CswStatus::PhaseError;
      return reply;
    }
    reply.send = std::move(intent.in);
    reply.residue = cbw.length - static_cast<std::uint32_t>(reply.send.size());
    // Less than the host expects: the data ends (short) and bulk-in halts,
    // so the host stops waiting for the rest and reads the status.
    reply.stall_in = reply.residue > 0;
    return reply;
  }
  // The host sends data.
  if (intent.data == Data::Out) return reply;  // taken whole by the device before it decided
  reply.stall_out = true;
  reply.residue = cbw.length;
  if (device_in) reply.status = CswStatus::PhaseError;
  return reply;
}

}  // namespace dactyl::sim::usb
