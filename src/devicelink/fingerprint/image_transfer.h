// The image transfer procedures every image export shares: the two-stage read,
// the single read, the buffer-image read and the image upload. All of them size
// their transfers from the library geometry (or the size they are given) and
// work in a buffer of their own, so a caller's buffer is written only where
// the procedure says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "imaging/image_geometry.h"
#include "protocol/dlr_wire.h"
#include "protocol/frames.h"

namespace dactyl::link {

// The most one image request moves (the DLR1 frame's limit; no sensor comes
// near it: its size answer allows at most 255 × 255 two-byte pixels). A size
// above it is refused before anything is allocated or sent.
inline constexpr std::size_t kMaxImageTransferBytes = protocol::dlr::kMaxTransfer;

// A zeroed work buffer of `bytes`, at least 8 long: several reads receive
// their status block into its first 8 bytes, also for images smaller than that.
std::vector<std::uint8_t> make_work_buffer(std::size_t bytes);

// One image of the current geometry, in bytes.
std::size_t current_image_bytes();

// Polls E0 code 00 (status into the work buffer), then reads one image of
// `bytes` with E0 code 01 and copies it to `out`. 1 copied, 2 otherwise (`out`
// untouched). An empty log name writes no lines.
int two_stage_read(void* handle, std::uint8_t code, std::uint32_t timeout_seconds, std::string_view log_name,
                   std::uint8_t* out, std::size_t bytes);

// Clears the cancel flag, reads one image of `bytes` with E0 code 01 (10 s)
// and copies it to `out`. False when the request failed (`out` untouched).
bool single_read(void* handle, std::uint8_t code, std::uint8_t* out, std::size_t bytes);

// The buffer-image read (CMD_GET_BUFFER_IMAGE) of `bytes` bytes. The work
// buffer it fills is handed back with the outcome, so that callers that copy
// even after a failed data request can do so.
struct BufferRead {
  enum class End { StatusFailed, DataFailed, Done } end = End::StatusFailed;
  std::vector<std::uint8_t> work;
};
BufferRead buffer_image_read(void* handle, std::size_t bytes);

// The image upload (CMD_SEND_IMAGE with parameter byte p): announce, send one
// image, confirm; with `final_phase` also the final status request. Returns 1
// (or the final status 1 or 14), 6 when the announcement is refused with
// CODE_NOT_MATCH, 2 on any failure or when a phase runs out of time.
int upload_image(void* handle, std::uint8_t parameter, std::uint8_t* image, bool final_phase);

}  // namespace dactyl::link
