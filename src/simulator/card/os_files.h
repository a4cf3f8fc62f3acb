// The card's few operating-system calls: reading and replacing its state
// file, and closing a descriptor. One file per system (os_files_posix.cpp,
// os_files_windows.cpp); everything else in the card is OS-neutral.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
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

// One process's hold on a card's state file, so that two runs never load the
// same card and each save over the other's changes. It lives in `file`.lock
// beside the state file (the state file itself is replaced by each save, so
// it cannot carry a lock), holds the holder's process number, and is
// released when this object goes or the process ends. The file is left in
// place: removing it could let a third run lock a file the second is about to
// open.
class StateFileLock {
 public:
  explicit StateFileLock(std::intptr_t handle) : handle_(handle) {}
  ~StateFileLock();
  StateFileLock(const StateFileLock&) = delete;
  StateFileLock& operator=(const StateFileLock&) = delete;

 private:
  std::intptr_t handle_;
};

struct StateLockOutcome {
  // Unlocked: no lock file could be made beside the state file (a read-only
  // folder); no run can save there either, so the card is served unlocked.
  enum class Outcome { Taken, Held, Unlocked };
  Outcome outcome = Outcome::Unlocked;
  std::unique_ptr<StateFileLock> lock;  // Taken
  std::string why;                      // Held: who holds it; Unlocked: why none was taken
};
// Never waits: a state file locked by another run is Held at once.
StateLockOutcome lock_state_file(const std::filesystem::path& file);

}  // namespace dactyl::sim
