#include "station/core/device_state.h"

#include <QDateTime>
#include <QFile>

namespace dactyl::station {

std::atomic<bool> g_bDactylLinkCancel{false};
DroppedImages g_droppedImages;
std::atomic<bool> g_bUseDroppedImages{false};

std::array<int, 5> DeviceState::Counts() const {
  std::array<int, 5> counts{};
  for (int i = 0; i < 5; ++i) counts[static_cast<std::size_t>(i)] = m_nEnrollCount[static_cast<std::size_t>(i + 1)].load();
  return counts;
}

namespace {
int RowsFollowing(int library) { return library == 1 ? 5 : 1; }
}  // namespace

ControlStates SetBusyStates(bool busy, bool connected, int library, const std::array<int, 5>& counts) {
  ControlStates s;
  for (int i = 0; i < RowsFollowing(library); ++i) {
    const int n = counts[static_cast<std::size_t>(i)];
    const auto row = static_cast<std::size_t>(i);
    s.enroll[row] = !(busy || !connected || n > 7);
    s.verify[row] = !(busy || !connected || n < kCompleteSteps);
    s.remove[row] = !(busy || !connected || n <= 0);
  }
  s.identify = !(busy || !connected);
  s.deleteAll = !(busy || !connected);
  s.setting = !busy;
  return s;
}

ControlStates RefreshControlStates(bool connected, bool powered, int library, const std::array<int, 5>& counts) {
  ControlStates s;
  const bool on = powered && connected;
  for (int i = 0; i < RowsFollowing(library); ++i) {
    const int n = counts[static_cast<std::size_t>(i)];
    const auto row = static_cast<std::size_t>(i);
    s.enroll[row] = on && n < kCompleteSteps;
    s.verify[row] = on && n >= kCompleteSteps;
    s.remove[row] = on && n != 0;
  }
  s.identify = on && counts[0] < kCompleteSteps;
  s.cancel = on;
  s.cardPower = connected;
  s.deleteAll = on && counts[0] == kCompleteSteps;
  if (library == 0) {
    for (std::size_t row = 0; row < 5; ++row) s.enroll[row] = s.verify[row] = s.remove[row] = false;
    s.identify = s.cardPower = s.cancel = s.deleteAll = false;
  }
  return s;
}

ControlStates CardPowerStates(bool powered, bool connected, int library, const std::array<int, 5>& counts) {
  ControlStates s;
  const int rows = RowsFollowing(library);
  if (!powered) {
    for (int i = 0; i < rows; ++i) {
      const int n = counts[static_cast<std::size_t>(i)];
      const auto row = static_cast<std::size_t>(i);
      s.enroll[row] = connected && n < kCompleteSteps;
      s.verify[row] = connected && n >= kCompleteSteps;
      s.remove[row] = connected && n > 0;
    }
    s.deleteAll = connected && counts[0] > 0;
    s.identify = connected;
    s.cancel = connected;
  } else {
    for (int i = 0; i < rows; ++i) {
      const auto row = static_cast<std::size_t>(i);
      s.enroll[row] = s.verify[row] = s.remove[row] = false;
    }
    s.deleteAll = false;
    s.identify = false;
    s.cancel = true;
  }
  return s;
}

bool CustomerCodeMatches(const unsigned char* productInfo, int configuredCode) {
  const int code = productInfo[0] + 256 * productInfo[1];
  return code == (configuredCode & 0xFFFF);
}

void DroppedImages::Replace(const QStringList& paths) {
  std::lock_guard lock(m_mutex);
  m_paths.clear();
  for (const QString& path : paths) m_paths.append(path.left(260));
  if (!m_paths.isEmpty()) g_bUseDroppedImages = true;
}

bool DroppedImages::TakeFirst(QString& path) {
  std::lock_guard lock(m_mutex);
  if (m_paths.isEmpty()) return false;
  path = m_paths.takeFirst();
  return true;
}

bool DroppedImages::PeekFirst(QString& path) const {
  std::lock_guard lock(m_mutex);
  if (m_paths.isEmpty()) return false;
  path = m_paths.first();
  return true;
}

bool DroppedImages::RemoveFirst() {
  std::lock_guard lock(m_mutex);
  if (m_paths.isEmpty()) return false;
  m_paths.removeFirst();
  return true;
}

int DroppedImages::Count() const {
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_paths.size());
}

void DroppedImages::Clear() {
  std::lock_guard lock(m_mutex);
  m_paths.clear();
}

QStringList DroppedImages::Paths() const {
  std::lock_guard lock(m_mutex);
  return m_paths;
}

std::string WideToAnsi(const QString& wide) {
  const QByteArray narrow = QFile::encodeName(wide);
  return std::string(narrow.constData(), static_cast<std::size_t>(narrow.size()));
}

QString SavedImageBaseName(const QDateTime& localTime) {
  return localTime.toString(QStringLiteral("yyyyMMddHHmmss"));
}

}  // namespace dactyl::station
