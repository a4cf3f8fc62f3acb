// Data buffers that a storage adapter can reach. An adapter may require the
// data of a direct pass-through to start at an address that is a multiple of
// (alignment mask + 1); a caller's buffer that does not is carried through an
// aligned copy instead.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/pass_through_request.h"

namespace dactyl::link::platform {

// A zero-filled heap block starting at a multiple of `alignment` (a power of two).
class AlignedBuffer {
 public:
  AlignedBuffer(std::size_t size, std::size_t alignment)
      : alignment_(alignment), data_(::operator new(size == 0 ? 1 : size, std::align_val_t(alignment), std::nothrow)) {
    if (data_ != nullptr) std::memset(data_, 0, size);
  }
  ~AlignedBuffer() {
    if (data_ != nullptr) ::operator delete(data_, std::align_val_t(alignment_));
  }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  void* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  std::size_t alignment_;
  void* data_;
};

// The alignment an adapter's mask asks for: the power of two above the mask.
inline std::size_t alignment_for_mask(std::uint32_t mask) { return std::bit_ceil(static_cast<std::size_t>(mask) + 1); }

inline bool needs_bounce(const void* buffer, std::uint32_t length, std::uint32_t mask) {
  return length > 0 && buffer != nullptr && (reinterpret_cast<std::uintptr_t>(buffer) & mask) != 0;
}

// Hands `request` to `submit` (bool(PassThroughRequest&)) with its data where
// the adapter can reach it. A bounced request carries the caller's bytes in
// both directions, so bytes the device does not return stay as they were.
template <typename Submit>
bool submit_aligned(PassThroughRequest& request, std::uint32_t alignment_mask, Submit&& submit) {
  void* buffer = request.buffer();
  const std::uint32_t length = request.length();
  if (!needs_bounce(buffer, length, alignment_mask)) return submit(request);
  AlignedBuffer bounce(length, alignment_for_mask(alignment_mask));
  if (!bounce) return false;
  std::memcpy(bounce.data(), buffer, length);
  PassThroughRequest aligned(request.command(), request.direction(), bounce.data(), length, request.timeout_seconds());
  if (!submit(aligned)) return false;
  if (request.direction() == Direction::FromDevice) std::memcpy(buffer, bounce.data(), length);
  request.set_length(aligned.length());  // what the device moved
  return true;
}

}  // namespace dactyl::link::platform
