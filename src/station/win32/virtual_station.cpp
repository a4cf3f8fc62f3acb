#include "station/win32/virtual_station.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "simulator/server/virtual_reader.h"
#include "station/core/device_state.h"
#include "station/core/station_paths.h"
#include "station/core/text.h"
#include "station/core/ui_text.h"
#include "station/core/virtual_run_held.h"
#include "station/win32/wide_text.h"
#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

namespace {

// A fresh folder of this user's own for the reader's published address.
std::string MakeReadersFolder() {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) throw std::runtime_error("no temporary folder for the virtual reader");
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = base / ("dactylstation-readers-" + std::to_string(random()));
    if (CreateDirectoryW(folder.wstring().c_str(), nullptr)) return PathToUtf8(folder);
  }
  throw std::runtime_error("no folder for the virtual reader");
}

}  // namespace

void SetProcessVariable(const char* name, const std::string& value) {
  // The system's copy (read by GetEnvironmentVariable and inherited by a
  // restarted instance) and the C runtime's (read by getenv).
  SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
  _wputenv_s(Wide(name).c_str(), Wide(value).c_str());
}

VirtualStation::VirtualStation(int templates, bool waitForOtherRun) {
  std::string folder = EnvironmentText(kVirtualRunVariable);
  if (folder.empty()) folder = JoinPath(StationFolder(), "virtual");
  std::error_code error;
  std::filesystem::create_directories(PathFromUtf8(folder), error);
  folder = PathToUtf8(std::filesystem::absolute(PathFromUtf8(folder), error));
  m_folder = folder;
  // The run's folder becomes the tool's folder for the whole run.
  SetProcessVariable("DACTYLSTATION_HOME", folder);
  SetProcessVariable(kVirtualRunVariable, folder);
  // Only where nothing is yet: anything else of the name (a dangling link
  // included) is left alone, and the run uses the defaults as a normal one does.
  if (!std::filesystem::exists(
          std::filesystem::symlink_status(PathFromUtf8(JoinPath(folder, ConfigFileName())), error)) &&
      !SaveStationConfig(PreparedVirtualConfig(), folder))
    throw std::runtime_error("the settings of the virtual run cannot be written to " + folder);

  // Two runs on one folder would serve the same card state file, each
  // overwriting the other's.
  m_lock = std::make_unique<InstanceLock>(JoinPath(folder, "virtual-run.lock"));
  InstanceLock::Attempt attempt = m_lock->TryTake();
  if (attempt == InstanceLock::Attempt::HeldElsewhere && waitForOtherRun)
    attempt = m_lock->Take() ? InstanceLock::Attempt::Taken : InstanceLock::Attempt::Failed;
  if (attempt == InstanceLock::Attempt::HeldElsewhere) throw VirtualRunHeld(m_lock->HolderProcessId(), folder);
  if (attempt != InstanceLock::Attempt::Taken) throw std::runtime_error("the lock of " + folder + " cannot be taken");

  m_readersFolder = MakeReadersFolder();
  sim::VirtualReaderOptions options;
  options.folder = PathFromUtf8(m_readersFolder);
  options.tcp = true;
  options.state_file = PathFromUtf8(JoinPath(folder, "virtual-card.state"));
  options.replace_corrupt_state = true;  // a corrupt card is kept aside as .corrupt
  if (templates != 0 && !options.card.set_templates_per_slot(templates)) {
    std::filesystem::remove_all(PathFromUtf8(m_readersFolder), error);
    throw std::runtime_error("a card keeps 8 or 16 templates a finger");
  }
  try {
    m_reader = std::make_unique<sim::VirtualReader>(options);
  } catch (...) {
    std::filesystem::remove_all(PathFromUtf8(m_readersFolder), error);
    throw;
  }
  // Set before the main window loads the library: only this run's reader is listed.
  SetProcessVariable(sim::kVirtualReadersVariable, m_readersFolder);
  if (templates != 0) SetProcessVariable(kVirtualTemplatesVariable, std::to_string(templates));
}

VirtualStation::~VirtualStation() {
  if (m_reader) {
    if (auto failed = m_reader->save())
      std::fprintf(stderr, "DactylStation: the virtual card was not saved: %s\n", failed->c_str());
  }
  m_reader.reset();
  std::error_code error;
  std::filesystem::remove_all(PathFromUtf8(m_readersFolder), error);
  m_lock.reset();
}

}  // namespace dactyl::station::win32
