#include "station/win32/settings_sequence.h"

namespace dactyl::station::win32 {

void RunSettingsSequence(HWND owner, ConfigRecord&) {
  MessageBoxW(owner,
              L"The settings dialog is not part of this Windows build yet; change Config.dat beside DactylStation.exe.",
              L"DactylStation", MB_OK | MB_ICONINFORMATION);
}

}  // namespace dactyl::station::win32
