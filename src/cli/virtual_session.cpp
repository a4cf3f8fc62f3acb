#include "virtual_session.h"

#include <stdexcept>

#include "os.h"
#include "simulator/server/virtual_reader.h"

namespace dactyl::cli {

namespace fs = std::filesystem;

fs::path default_virtual_state() {
  if (auto folder = user_state_folder()) return *folder / "dactyl" / "virtual-card.state";
  return fs::temp_directory_path() / "dactyl-virtual-card.state";
}

VirtualSession::VirtualSession(std::uint32_t finger_id, const fs::path& state_file) {
  folder_ = make_private_folder("dactyl-virtual-");

  std::error_code error;
  fs::create_directories(state_file.parent_path(), error);
  sim::VirtualReaderOptions options;
  options.folder = folder_;
  options.state_file = state_file;
  options.auto_finger = finger_id;
#ifdef _WIN32
  options.tcp = true;  // the library reaches virtual readers on Windows over loopback TCP only
#endif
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
  set_environment(sim::kVirtualReadersVariable, folder_.string());
}

std::optional<std::string> VirtualSession::save() { return reader_->save(); }

VirtualSession::~VirtualSession() {
  reader_.reset();
  set_environment(sim::kVirtualReadersVariable, previous_readers_);
  std::error_code error;
  fs::remove_all(folder_, error);
}

}  // namespace dactyl::cli
