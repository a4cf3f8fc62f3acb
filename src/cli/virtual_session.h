// `--virtual`: a virtual reader served from this process for one run, with a
// virtual finger pressed whenever the card waits for one. The card keeps its
// fingers in a state file, so an enroll in one run is found by the next.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace dactyl::sim {
class VirtualReader;
}

namespace dactyl::cli {

class VirtualSession {
 public:
  // Throws std::runtime_error saying why the reader could not start (a
  // corrupt state file: sim::CorruptStateError).
  VirtualSession(std::uint32_t finger_id, const std::filesystem::path& state_file);
  ~VirtualSession();
  VirtualSession(const VirtualSession&) = delete;
  VirtualSession& operator=(const VirtualSession&) = delete;

  // Writes the card to its state file if it changed; nullopt when the file
  // holds the card, else why not (the changes of this run are then lost).
  std::optional<std::string> save();
  // The temporary folder that publishes the reader for this run.
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::optional<std::string> previous_readers_;
  std::unique_ptr<sim::VirtualReader> reader_;
};

// The default state file: dactyl/virtual-card.state in the user's state
// folder ($XDG_STATE_HOME, or ~/.local/state; on Windows %LOCALAPPDATA%),
// else dactyl-virtual-card.state in the temporary folder.
std::filesystem::path default_virtual_state();

}  // namespace dactyl::cli
