// Platforms without a device-change source: only the virtual-reader folder
// is watched.
#include "station/app/device_change_platform.h"

namespace dactyl::station {

struct DeviceChangeMonitor::Platform {};

DeviceChangeMonitor::Platform* StartPlatformDeviceEvents(DeviceChangeMonitor*) { return nullptr; }
void StopPlatformDeviceEvents(DeviceChangeMonitor::Platform* platform) { delete platform; }

}  // namespace dactyl::station
