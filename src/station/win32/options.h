// What DactylStation.exe's command line asks for.
#pragma once

#include <string>
#include <vector>

namespace dactyl::station::win32 {

struct StationOptions {
  bool virtualReader = false;  // --virtual (or a restart of a virtual run)
  bool restarted = false;      // --Restart: started by an instance that is ending
  bool setPassword = false;    // --set-password
  int virtualTemplates = 0;    // --templates-per-finger 8|16 with --virtual
  std::wstring screenshot;     // --screenshot FILE: render the window to FILE and end
  std::string error;           // an argument the tool does not know
};

// `arguments` without the program's name; `virtualRunKept` says whether the
// environment carries a virtual run across a restart, `keptTemplates` its card.
StationOptions ParseStationArguments(const std::vector<std::wstring>& arguments, bool virtualRunKept,
                                     int keptTemplates);

}  // namespace dactyl::station::win32
