// Linux: a udev monitor of SCSI generic and block devices, read when its
// socket becomes readable.
#include <libudev.h>

#include <QSocketNotifier>

#include "station/app/device_change_platform.h"

namespace dactyl::station {

// Holds the libudev context, its netlink monitor and the Qt notifier on the monitor's socket; any
// of them stays null until created.
struct DeviceChangeMonitor::Platform {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  QSocketNotifier* notifier = nullptr;
};

DeviceChangeMonitor::Platform* StartPlatformDeviceEvents(DeviceChangeMonitor* owner) {
  auto* platform = new DeviceChangeMonitor::Platform;
  platform->context = udev_new();
  if (platform->context != nullptr) {
    platform->monitor = udev_monitor_new_from_netlink(platform->context, "udev");
  }
  // A failed udev_new() leaves the monitor null too, so this one check covers both failures, and
  // the partly built struct is freed through the stop routine.
  if (platform->monitor == nullptr) {
    StopPlatformDeviceEvents(platform);
    return nullptr;
  }
  // Only devices of these two subsystems reach the socket; each filter adds a match rather than
  // narrowing the one before.
  udev_monitor_filter_add_match_subsystem_devtype(platform->monitor, "scsi_generic", nullptr);
  udev_monitor_filter_add_match_subsystem_devtype(platform->monitor, "block", nullptr);
  if (udev_monitor_enable_receiving(platform->monitor) < 0) {
    StopPlatformDeviceEvents(platform);
    return nullptr;
  }
  const int fd = udev_monitor_get_fd(platform->monitor);
  platform->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
  // The lambda captures the monitor itself rather than the struct.
  udev_monitor* monitor = platform->monitor;
  QObject::connect(platform->notifier, &QSocketNotifier::activated, owner, [owner, monitor] {
    // Drain what is queued; each device read is one event of the burst.
    while (udev_device* device = udev_monitor_receive_device(monitor)) {
      // Each device received is released at once and counts as one event, so a burst of three
      // devices calls NoteEvent() three times.
      udev_device_unref(device);
      owner->NoteEvent();
    }
  });
  return platform;
}

// Accepts null and any partly built struct, since the start routine's error paths hand over
// whatever they created.
void StopPlatformDeviceEvents(DeviceChangeMonitor::Platform* platform) {
  if (platform == nullptr) return;
  delete platform->notifier;
  if (platform->monitor != nullptr) udev_monitor_unref(platform->monitor);
  if (platform->context != nullptr) udev_unref(platform->context);
  delete platform;
}

}  // namespace dactyl::station
