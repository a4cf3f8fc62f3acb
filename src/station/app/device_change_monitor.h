// Device-change notifications of the platform, as one signal. On Linux a
// udev monitor of SCSI generic and block devices, plus a watch on the
// DACTYLLINK_VIRTUAL_READERS folder (virtual readers appearing and
// disappearing count as plugging). One plug sends a burst of events: a burst
// becomes one notification, sent once no event came for kSettleMs.
#pragma once

#include <QObject>
#include <QTimer>

namespace dactyl::station {

class DeviceChangeMonitor : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSettleMs = 300;

  explicit DeviceChangeMonitor(QObject* parent = nullptr);
  ~DeviceChangeMonitor() override;

  // One more event of the platform (restarts the settling wait).
  void NoteEvent();

  struct Platform;  // the platform's event source

 signals:
  void DeviceChanged();

 private:
  void WatchVirtualReaders();
  QTimer m_settle;
  Platform* m_platform = nullptr;
};

}  // namespace dactyl::station
