#include "virtual_session.h"

#include <cstdlib>
#include <stdexcept>

#include "simulator/server/virtual_reader.h"

namespace dactyl::cli {

namespace fs = std::filesystem;

fs::path default_virtual_state() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
    return fs::path(state) / "dactyl" / "virtual-card.state";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "state" / "dactyl" / "virtual-card.state";
  return fs::temp_directory_path() / "dactyl-virtual-card.state";
}

VirtualSession::VirtualSession(std::uint32_t finger_id, const fs::path& state_file) {
  std::string pattern = (fs::temp_directory_path() / "dactyl-virtual-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("could not create a folder for the virtual reader");
  folder_ = pattern;

  std::error_code error;
  fs::create_directories(state_file.parent_path(), error);
  sim::VirtualReaderOptions options;
  options.folder = folder_;
  options.state_file = state_file;
  options.auto_finger = finger_id;
  // A failed save is reported once, by save(), when the run ends.
  options.report = [](const std::string&) {};
  try {
    reader_ = std::make_unique<sim::VirtualReader>(options);
  } catch (...) {
    fs::remove_all(folder_, error);
    throw;
  }

  // Only this run's reader is listed: the library reads the variable on every enumeration.
  if (const char* previous = std::getenv(sim::kVirtualReadersVariable)) previous_readers_ = previous;
  ::setenv(sim::kVirtualReadersVariable, folder_.c_str(), 1);
}

std::optional<std::string> VirtualSession::save() { return reader_->save(); }

VirtualSession::~VirtualSession() {
  reader_.reset();
  if (previous_readers_) ::setenv(sim::kVirtualReadersVariable, previous_readers_->c_str(), 1);
  else ::unsetenv(sim::kVirtualReadersVariable);
  std::error_code error;
  fs::remove_all(folder_, error);
}

}  // namespace dactyl::cli
