// Bulk-Only Transport of a USB mass-storage function: the 31-byte command
// block wrapper the host sends, the 13-byte status wrapper the device answers
// with, and what the device does between them for one command. Pure byte
// work: no endpoint I/O, so it is tested on the host.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace dactyl::sim::usb {

inline constexpr std::uint32_t kCbwSignature = 0x43425355;  // "USBC"
inline constexpr std::uint32_t kCswSignature = 0x53425355;  // "USBS"
inline constexpr std::size_t kCbwSize = 31;
inline constexpr std::size_t kCswSize = 13;
inline constexpr std::size_t kMaxCdbLength = 16;

// Class requests on the control endpoint.
inline constexpr std::uint8_t kRequestBulkOnlyReset = 0xFF;
inline constexpr std::uint8_t kRequestGetMaxLun = 0xFE;

enum class CswStatus : std::uint8_t { Passed = 0, Failed = 1, PhaseError = 2 };

// What the host announced in the command block wrapper.
struct Cbw {
  std::uint32_t tag = 0;
  std::uint32_t length = 0;  // dCBWDataTransferLength
  bool data_in = false;      // bmCBWFlags bit 7; meaningless when length is 0
  std::uint8_t lun = 0;
  std::uint8_t cdb_length = 0;
  std::array<std::uint8_t, kMaxCdbLength> cdb{};  // bytes past cdb_length are as sent (zero from a sane host)
};

// nullopt when the bytes are no valid, meaningful wrapper (wrong size or
// signature, a LUN or command length out of range): the device then stalls
// both bulk endpoints until the host's reset recovery.
std::optional<Cbw> parse_cbw(const std::uint8_t* bytes, std::size_t size);
std::array<std::uint8_t, kCbwSize> encode_cbw(const Cbw& cbw);  // the host's side, for tests

std::array<std::uint8_t, kCswSize> encode_csw(std::uint32_t tag, std::uint32_t residue, CswStatus status);

// What the device means to do in the data phase of one command.
struct DeviceIntent {
  enum class Data : std::uint8_t { None, In, Out };
  Data data = Data::None;
  std::vector<std::uint8_t> in;  // Data::In: the bytes the device has for the host
  CswStatus status = CswStatus::Passed;
};

// How one command runs on the wire once the device knows its intent: the
// bytes it sends, whether it then halts the bulk-in (or bulk-out) endpoint,
// and the status wrapper. The thirteen cases of host and device expectation
// come down to these.
struct BotReply {
  std::vector<std::uint8_t> send;  // data-in bytes, at most the host's length
  bool stall_in = false;           // halt bulk-in after `send` (host expects more, or phase error)
  bool stall_out = false;          // halt bulk-out instead of taking the host's data
  std::uint32_t residue = 0;
  CswStatus status = CswStatus::Passed;
};
BotReply plan_reply(const Cbw& cbw, DeviceIntent intent);

}  // namespace dactyl::sim::usb
