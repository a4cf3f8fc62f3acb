// The tool's own folder: where Config.dat, saved images and the password
// setting live. Paths are UTF-8 text.
#pragma once

#include <string>

namespace dactyl::station {

// DACTYLSTATION_HOME when set; else the executable's folder when it is
// writable and not a shared program folder; else the user's configuration
// folder (UserConfigFolder()). Created when missing.
std::string StationFolder();

// Whether `folder` is one the system installs programs into for every user
// (on Linux /usr, /bin, /sbin, /opt and below them): the tool installed
// there keeps its files in the user's folder, even when run by a user who
// may write there. Never on Windows, where the program's folder serves.
bool IsSharedProgramFolder(const std::string& folder);

// The folder of the running executable.
std::string ExecutableFolder();
// The running executable itself.
std::string ExecutablePath();

// The tool's folder among the user's settings: on Linux
// $XDG_CONFIG_HOME/DactylStation (when XDG_CONFIG_HOME is an absolute path),
// else $HOME/.config/DactylStation; on Windows the user's local application
// data folder with DactylStation under it.
std::string UserConfigFolder();

// The user's runtime folder (XDG_RUNTIME_DIR on Linux when set, else the
// temporary folder): where the restart lock lives.
std::string RuntimeFolder();

}  // namespace dactyl::station
