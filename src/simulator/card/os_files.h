// The card's few operating-system calls: reading and replacing its state
// file, and closing a descriptor. One file per system (os_files_posix.cpp,
// os_files_windows.cpp); everything else in the card is OS-neutral.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dactyl::sim {

struct StateBytes {
  enum class Outcome { Missing, Read, Unusable };
  Outcome outcome = Outcome::Missing;
  std::vector<std::uint8_t> bytes;  // Read: the whole file
  std::string error;                // Unusable: why, naming the file
};

// The bytes of a regular file of at most `max_bytes`; a folder, a device, a
// pipe, a larger file or one that grows while it is read is Unusable. Never
// waits for a writer.
StateBytes read_state_bytes(const std::filesystem::path& file, std::uint64_t max_bytes);

// Replaces `file` in one step through `file`.tmp, the data on disk before the
// rename: a crash leaves the old file or the new one. nullopt on success, else why.
std::optional<std::string> replace_state_bytes(const std::filesystem::path& file,
                                               const std::vector<std::uint8_t>& bytes);

}  // namespace dactyl::sim
