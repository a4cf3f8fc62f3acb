/*
 * Turns the reader model into button enabling and backs a few small helpers of the window. Counts
 * copies the atomic step counts of fingers 1-5 into a plain array, which SetBusyStates,
 * RefreshControlStates and CardPowerStates each take as input. Each of those returns a
 * ControlStates whose empty fields leave their buttons as they are. DroppedImages guards its path
 * list with one mutex, so a worker can take paths from the front while the window replaces the
 * list.
 */
#include "station/core/device_state.h"

#include "station/core/text.h"

#include <cstdio>

namespace dactyl::station {

// Index 0 of m_nEnrollCount is skipped: finger i+1 goes to counts[i], so counts[0] is finger 1.
std::array<int, 5> DeviceState::Counts() const {
  std::array<int, 5> counts{};
  for (int i = 0; i < 5; ++i)
    counts[static_cast<std::size_t>(i)] = m_nEnrollCount[static_cast<std::size_t>(i + 1)].load();
  return counts;
}

namespace {
// With SCAPIs or None only row 0 is set; rows 1-4 stay empty in the result.
int RowsFollowing(ActiveLibrary library) { return library == ActiveLibrary::DactylLink ? 5 : 1; }
}  // namespace

ControlStates SetBusyStates(bool busy, bool connected, ActiveLibrary library, const std::array<int, 5>& counts) {
  ControlStates s;
  for (int i = 0; i < RowsFollowing(library); ++i) {
    const int n = counts[static_cast<std::size_t>(i)];
    const auto row = static_cast<std::size_t>(i);
    // A slot with 8 or more steps closes enroll; 7 or fewer leaves it open when idle and
    // connected.
    s.enroll[row] = !(busy || !connected || n > 7);
    s.verify[row] = !(busy || !connected || n < kCompleteSteps);
    s.remove[row] = !(busy || !connected || n <= 0);
  }
  s.identify = !(busy || !connected);
  s.deleteAll = !(busy || !connected);
  s.setting = !busy;
  return s;
}

ControlStates RefreshControlStates(bool connected, bool powered, ActiveLibrary library,
                                   const std::array<int, 5>& counts) {
  ControlStates s;
  const bool on = powered && connected;
  for (int i = 0; i < RowsFollowing(library); ++i) {
    const int n = counts[static_cast<std::size_t>(i)];
    const auto row = static_cast<std::size_t>(i);
    s.enroll[row] = on && n < kCompleteSteps;
    s.verify[row] = on && n >= kCompleteSteps;
    s.remove[row] = on && n != 0;
  }
  // Identify and deleteAll look only at counts[0], the count of finger 1.
  s.identify = on && counts[0] < kCompleteSteps;
  s.cancel = on;
  s.cardPower = connected;
  s.deleteAll = on && counts[0] == kCompleteSteps;
  // With no library all five rows and the device buttons end false, overriding row 0 set above;
  // setting stays empty.
  if (library == ActiveLibrary::None) {
    for (std::size_t row = 0; row < 5; ++row) s.enroll[row] = s.verify[row] = s.remove[row] = false;
    s.identify = s.cardPower = s.cancel = s.deleteAll = false;
  }
  return s;
}

ControlStates CardPowerStates(bool powered, bool connected, ActiveLibrary library, const std::array<int, 5>& counts) {
  ControlStates s;
  const int rows = RowsFollowing(library);
  // When the card was off before the click, buttons follow the connection and the counts;
  // otherwise every device button closes except cancel, which opens.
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
  // Bytes 0x34 then 0x12 give 0x1234, compared with configuredCode & 0xFFFF, so 0x11234 matches
  // too; productInfo must hold at least two bytes.
  const int code = productInfo[0] + 256 * productInfo[1];
  return code == (configuredCode & 0xFFFF);
}

void DroppedImages::Replace(const std::vector<std::string>& paths) {
  std::lock_guard lock(m_mutex);
  m_paths.clear();
  for (const std::string& path : paths) {
    // At most 260 UTF-16 code units of each path are kept.
    std::u16string units = Utf8ToUtf16(path);
    if (units.size() > 260) units.resize(260);
    m_paths.push_back(Utf16ToUtf8(units));
  }
  // An empty list clears the paths but leaves m_inUse as it was; only StopUsing turns it off.
  if (!m_paths.empty()) m_inUse = true;
}

bool DroppedImages::TakeFirst(std::string& path) {
  std::lock_guard lock(m_mutex);
  if (m_paths.empty()) return false;
  path = m_paths.front();
  m_paths.erase(m_paths.begin());
  return true;
}

bool DroppedImages::PeekFirst(std::string& path) const {
  std::lock_guard lock(m_mutex);
  if (m_paths.empty()) return false;
  path = m_paths.front();
  return true;
}

bool DroppedImages::RemoveFirst() {
  std::lock_guard lock(m_mutex);
  if (m_paths.empty()) return false;
  m_paths.erase(m_paths.begin());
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

std::vector<std::string> DroppedImages::Paths() const {
  std::lock_guard lock(m_mutex);
  return m_paths;
}

std::string SavedImageBaseName(const std::tm& localTime) {
  char name[32] = {};
  // tm_year counts from 1900 and tm_mon from 0, hence the additions; the fourteen digits fit the
  // 32-byte buffer.
  std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d", localTime.tm_year + 1900, localTime.tm_mon + 1,
                localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
  return name;
}

std::string SavedImageBaseName(std::time_t when) {
  std::tm local{};
#if defined(_WIN32)
  // Both calls fill the caller's tm rather than shared static storage; the argument order differs
  // between the two.
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  return SavedImageBaseName(local);
}

}  // namespace dactyl::station
