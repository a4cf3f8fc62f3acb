/*
 * Turns the command-line arguments into StationOptions in one pass, where the flags that take a
 * value consume the next argument. An unknown argument, or a value flag with nothing after it,
 * sets error, and a later bad argument overwrites an earlier message. After the loop, a restart of
 * a kept virtual run forces the virtual reader and its template count.
 */
#include "station/win32/options.h"

#include "station/win32/wide_text.h"

namespace dactyl::station::win32 {

StationOptions ParseStationArguments(const std::vector<std::wstring>& arguments, bool virtualRunKept,
                                     int keptTemplates) {
  StationOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    if (argument == L"--Restart") {
      options.restarted = true;
    } else if (argument == L"--set-password") {
      options.setPassword = true;
    } else if (argument == L"--virtual") {
      options.virtualReader = true;
    } else if (argument == L"--screenshot" && i + 1 < arguments.size()) {
      options.screenshot = arguments[++i];
    } else if (argument == L"--templates-per-finger" && i + 1 < arguments.size()) {
      const std::wstring value = arguments[++i];
      // Any other value, for example "12", gives -1 along with an error.
      options.virtualTemplates = value == L"8" ? 8 : value == L"16" ? 16 : -1;
      if (options.virtualTemplates < 0) options.error = "--templates-per-finger takes 8 or 16, not " + Narrow(value);
    } else {
      options.error = "unknown argument " + Narrow(argument) +
                      " (known: --virtual [--templates-per-finger 8|16], --set-password, --screenshot FILE)";
    }
  }
  if (options.restarted && virtualRunKept) {
    options.virtualReader = true;
    if (keptTemplates == 8 || keptTemplates == 16) options.virtualTemplates = keptTemplates;
  }
  // A bad count's -1 is not above zero, so its own message is kept, and this check runs only when
  // no other error is set.
  if (options.virtualTemplates > 0 && !options.virtualReader && options.error.empty())
    options.error = "--templates-per-finger goes with --virtual";
  return options;
}

}  // namespace dactyl::station::win32
