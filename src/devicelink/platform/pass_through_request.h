// The pass-through block handed to the operating system's device-control call
// (IOCTL_SCSI_PASS_THROUGH_DIRECT): the platform's SCSI_PASS_THROUGH_DIRECT
// header followed by the sense area. A fresh, zeroed block is built for every
// request, re-sends inside a poll included.
//
// The classic layout is the 32-bit one (44-byte header, sense at 48, 80 bytes
// in all). On a 64-bit build the buffer address is 8 bytes wide, which moves
// the later fields and makes the header 56 bytes; the field values stay the
// same except Length (the header size the driver checks) and the sense offset,
// which follows the header. Both layouts are defined here once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "protocol/frames.h"

namespace dactyl::link {

enum class Direction : std::uint8_t { ToDevice = 0, FromDevice = 1 };

struct PassThroughLayout {
  std::size_t header_size;
  std::size_t data_buffer_size;  // width of the address field
  std::size_t off_length, off_scsi_status, off_path_id, off_target_id, off_lun;
  std::size_t off_cdb_length, off_sense_length, off_data_in, off_transfer_length;
  std::size_t off_timeout, off_data_buffer, off_sense_offset, off_cdb;
  std::size_t sense_offset, sense_size, total_size;
};

inline constexpr PassThroughLayout kLayout32{44, 4, 0, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 28, 48, 32, 80};
inline constexpr PassThroughLayout kLayout64{56, 8, 0, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32, 36, 56, 32, 88};
inline constexpr const PassThroughLayout& kNativeLayout = sizeof(void*) == 8 ? kLayout64 : kLayout32;

inline constexpr std::uint32_t IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x4D014;

class PassThroughRequest {
 public:
  static constexpr const PassThroughLayout& kLayout = kNativeLayout;
  static constexpr std::size_t kSize = kNativeLayout.total_size;
  static constexpr std::uint8_t kTargetId = 1;
  static constexpr std::uint8_t kSenseInfoLength = 24;

  PassThroughRequest(const protocol::CommandBlock& command, Direction direction, void* buffer, std::uint32_t length,
                     std::uint32_t timeout_seconds) {
    put16(kLayout.off_length, static_cast<std::uint16_t>(kLayout.header_size));
    bytes_[kLayout.off_target_id] = kTargetId;
    bytes_[kLayout.off_cdb_length] = protocol::CommandBlock::kSize;
    bytes_[kLayout.off_sense_length] = kSenseInfoLength;
    bytes_[kLayout.off_data_in] = static_cast<std::uint8_t>(direction);
    put32(kLayout.off_transfer_length, length);
    put32(kLayout.off_timeout, timeout_seconds);
    std::memcpy(&bytes_[kLayout.off_data_buffer], &buffer, sizeof buffer);
    put32(kLayout.off_sense_offset, static_cast<std::uint32_t>(kLayout.sense_offset));
    std::memcpy(&bytes_[kLayout.off_cdb], command.data(), protocol::CommandBlock::kSize);
  }

  // Read back by the platform backends, which translate the block when the
  // platform does not take it as it is.
  protocol::CommandBlock command() const { return protocol::CommandBlock::from_bytes(&bytes_[kLayout.off_cdb]); }
  Direction direction() const { return bytes_[kLayout.off_data_in] == 0 ? Direction::ToDevice : Direction::FromDevice; }
  // Before the call, the length asked for; after it, the bytes the device
  // moved (the driver writes the block's length back; the virtual-reader
  // client and the SG backend do the same through set_length).
  std::uint32_t length() const { return get32(kLayout.off_transfer_length); }
  void set_length(std::uint32_t bytes) { put32(kLayout.off_transfer_length, bytes); }
  std::uint32_t timeout_seconds() const { return get32(kLayout.off_timeout); }
  void* buffer() const {
    void* p = nullptr;
    std::memcpy(&p, &bytes_[kLayout.off_data_buffer], sizeof p);
    return p;
  }

  // The host's own limit on how long it waits for this request, when the call
  // it belongs to has a deadline nearer than the request's time-out. Not part
  // of the block: the device still sees the command's own time-out.
  void limit_wait_ms(std::uint32_t ms) { wait_limit_ms_ = ms; }
  std::optional<std::uint32_t> wait_limit_ms() const { return wait_limit_ms_; }
  // Rewrites the time-out of the block (a platform whose driver takes its wait
  // from the block itself, and a block that is re-built for aligned data).
  void set_timeout_seconds(std::uint32_t seconds) { put32(kLayout.off_timeout, seconds); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return kSize; }

 private:
  void put16(std::size_t at, std::uint16_t v) {
    bytes_[at] = static_cast<std::uint8_t>(v);
    bytes_[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::uint32_t get32(std::size_t at) const {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[at + i];
    return v;
  }

  alignas(8) std::array<std::uint8_t, kSize> bytes_{};
  std::optional<std::uint32_t> wait_limit_ms_;
};

}  // namespace dactyl::link
