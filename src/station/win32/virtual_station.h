// --virtual on Windows: a virtual reader served from the tool's own process
// over loopback TCP (the library reaches virtual readers there only so),
// published in a private folder that DACTYLLINK_VIRTUAL_READERS names. Its
// card and the run's settings live in the station folder's "virtual" folder;
// one run at a time uses it (a named lock the system frees when its holder
// ends).
#pragma once

#include <memory>
#include <string>

#include "station/core/config_utility.h"
#include "station/core/instance_lock.h"

namespace dactyl::sim {
class VirtualReader;
}

namespace dactyl::station::win32 {

// Carries a virtual run across a restart: the new instance gets only
// "--Restart" on its command line and inherits the environment.
inline constexpr const char* kVirtualRunVariable = "DACTYLSTATION_VIRTUAL";
inline constexpr const char* kVirtualTemplatesVariable = "DACTYLSTATION_VIRTUAL_TEMPLATES";

// Sets a variable for this process and the libraries it loads.
void SetProcessVariable(const char* name, const std::string& value);

class VirtualStation {
 public:
  // Makes the run's folder the tool's folder, writes the prepared settings
  // when it has none, takes the run's lock and starts the reader. Throws
  // std::runtime_error saying why it could not. With `waitForOtherRun` (a
  // restart, whose old instance is ending) it waits for the lock.
  VirtualStation(int templates, bool waitForOtherRun);
  ~VirtualStation();
  VirtualStation(const VirtualStation&) = delete;
  VirtualStation& operator=(const VirtualStation&) = delete;

  sim::VirtualReader& Reader() { return *m_reader; }
  const std::string& Folder() const { return m_folder; }

 private:
  std::string m_folder;
  std::unique_ptr<InstanceLock> m_lock;
  std::string m_readersFolder;
  std::unique_ptr<sim::VirtualReader> m_reader;
};

}  // namespace dactyl::station::win32
