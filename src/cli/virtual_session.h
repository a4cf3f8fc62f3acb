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
  // Throws std::runtime_error saying why the reader could not start.
  VirtualSession(std::uint32_t finger_id, const std::filesystem::path& state_file);
  ~VirtualSession();
  VirtualSession(const VirtualSession&) = delete;
  VirtualSession& operator=(const VirtualSession&) = delete;

 private:
  std::filesystem::path folder_;
  std::optional<std::string> previous_readers_;
  std::unique_ptr<sim::VirtualReader> reader_;
};

// The default state file: $XDG_STATE_HOME/dactyl/virtual-card.state, or
// ~/.local/state/dactyl/virtual-card.state.
std::filesystem::path default_virtual_state();

}  // namespace dactyl::cli
