// Windows: WM_DEVICECHANGE of the application's windows, read by a native
// event filter. Every such message counts, whatever its event type.
#ifdef _WIN32
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "station/app/device_change_platform.h"

namespace dactyl::station {

struct DeviceChangeMonitor::Platform : QAbstractNativeEventFilter {
  explicit Platform(DeviceChangeMonitor* owner) : owner(owner) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
    if (type == "windows_generic_MSG" && static_cast<MSG*>(message)->message == WM_DEVICECHANGE) {
      owner->NoteEvent();
      if (result != nullptr) *result = TRUE;
    }
    return false;
  }
  DeviceChangeMonitor* owner;
};

DeviceChangeMonitor::Platform* StartPlatformDeviceEvents(DeviceChangeMonitor* owner) {
  auto* platform = new DeviceChangeMonitor::Platform(owner);
  QCoreApplication::instance()->installNativeEventFilter(platform);
  return platform;
}

void StopPlatformDeviceEvents(DeviceChangeMonitor::Platform* platform) {
  if (platform == nullptr) return;
  QCoreApplication::instance()->removeNativeEventFilter(platform);
  delete platform;
}

}  // namespace dactyl::station
#endif  // _WIN32
