// The platform's source of device-change events, one file per platform:
// device_change_udev.cpp (Linux), device_change_win32.cpp (Windows).
#pragma once

#include "station/app/device_change_monitor.h"

namespace dactyl::station {

// Starts delivering events to `monitor->NoteEvent()` on the UI thread; null
// when the platform offers none.
DeviceChangeMonitor::Platform* StartPlatformDeviceEvents(DeviceChangeMonitor* monitor);
void StopPlatformDeviceEvents(DeviceChangeMonitor::Platform* platform);

}  // namespace dactyl::station
