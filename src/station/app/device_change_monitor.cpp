/*
 * Merges platform device events and virtual-reader folder changes into one DeviceChanged signal.
 * Every event restarts a single-shot timer, and only its timeout emits the signal.
 */
#include "station/app/device_change_monitor.h"

#include <QDir>
#include <QFileSystemWatcher>

#include "station/app/device_change_platform.h"

namespace dactyl::station {

DeviceChangeMonitor::DeviceChangeMonitor(QObject* parent) : QObject(parent) {
  m_settle.setSingleShot(true);
  m_settle.setInterval(kSettleMs);
  connect(&m_settle, &QTimer::timeout, this, &DeviceChangeMonitor::DeviceChanged);
  m_platform = StartPlatformDeviceEvents(this);
  // The folder is checked only here: if it is unset or missing now, changes in it are never
  // watched.
  WatchVirtualReaders();
}

DeviceChangeMonitor::~DeviceChangeMonitor() { StopPlatformDeviceEvents(m_platform); }

void DeviceChangeMonitor::NoteEvent() { m_settle.start(); }

void DeviceChangeMonitor::WatchVirtualReaders() {
  const QString folder = qEnvironmentVariable("DACTYLLINK_VIRTUAL_READERS");
  if (folder.isEmpty() || !QDir(folder).exists()) return;
  // Parented to the monitor, so it is deleted with it.
  auto* watcher = new QFileSystemWatcher(QStringList{folder}, this);
  connect(watcher, &QFileSystemWatcher::directoryChanged, this, &DeviceChangeMonitor::NoteEvent);
}

}  // namespace dactyl::station
