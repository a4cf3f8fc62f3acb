// The card's state file: StoredState in a small checksummed binary layout,
// written atomically (temporary file, flush to disk, rename over the old one).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "simulator/card/stored_state.h"

namespace dactyl::sim {

// The checksum after the payload: CRC-32 (the polynomial of zip and PNG).
std::uint32_t state_checksum(std::span<const std::uint8_t> payload);

std::vector<std::uint8_t> encode_state(const StoredState& state);
// nullopt with the reason for anything that is not a complete, consistent state.
std::optional<StoredState> decode_state(std::span<const std::uint8_t> bytes, std::string* error);

// No card state is larger than this (five full slots of the largest templates).
extern const std::uint64_t kMaxStateFileBytes;

struct LoadedState {
  // Corrupt: a regular file whose contents are not a card; it may be moved
  // aside. Unusable: no regular file (a folder, device, pipe), larger than any
  // state, or not readable; it must be left alone.
  enum class Outcome { Loaded, Missing, Corrupt, Unusable };
  Outcome outcome = Outcome::Missing;
  StoredState state;  // a fresh card unless Loaded
  std::string error;  // why it is Corrupt or Unusable, naming the file
};
// Opens without blocking (a FIFO or device never stalls the start) and reads
// only regular files of at most kMaxStateFileBytes.
LoadedState load_state_file(const std::filesystem::path& file);

// False with the reason when the file could not be written; the old file is
// then left as it was.
bool save_state_file(const std::filesystem::path& file, const StoredState& state, std::string* error);

}  // namespace dactyl::sim
