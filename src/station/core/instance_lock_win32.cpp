#include "station/core/instance_lock.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "station/core/text.h"

namespace dactyl::station {

namespace {

// A mutex name may not hold backslashes; the session's own namespace keeps
// other users' instances apart.
std::wstring MutexName(const std::string& path) {
  const std::u16string wide = Utf8ToUtf16(path);  // wchar_t is UTF-16 on Windows
  std::wstring name = L"Local\\" + std::wstring(wide.begin(), wide.end());
  for (std::size_t i = 6; i < name.size(); ++i)
    if (name[i] == L'\\') name[i] = L'/';
  return name;
}

}  // namespace

InstanceLock::InstanceLock(std::string path) : m_path(std::move(path)) {}

InstanceLock::~InstanceLock() {
  Release();
  if (m_mutex != nullptr) ::CloseHandle(static_cast<HANDLE>(m_mutex));
}

bool InstanceLock::Open() {
  if (m_mutex == nullptr) m_mutex = ::CreateMutexW(nullptr, FALSE, MutexName(m_path).c_str());
  return m_mutex != nullptr;
}

InstanceLock::Attempt InstanceLock::TryTake() {
  if (m_held) return Attempt::Taken;
  if (!Open()) return Attempt::Failed;
  // An abandoned mutex was held by an instance that ended: it is ours now.
  switch (::WaitForSingleObject(static_cast<HANDLE>(m_mutex), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      m_held = true;
      RecordHolder();
      return Attempt::Taken;
    case WAIT_TIMEOUT: return Attempt::HeldElsewhere;
    default: return Attempt::Failed;
  }
}

bool InstanceLock::Take() {
  if (m_held) return true;
  if (!Open()) return false;
  const DWORD result = ::WaitForSingleObject(static_cast<HANDLE>(m_mutex), INFINITE);
  m_held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  if (m_held) RecordHolder();
  return m_held;
}

void InstanceLock::Release() {
  if (!m_held) return;
  ::ReleaseMutex(static_cast<HANDLE>(m_mutex));
  m_held = false;
}

void InstanceLock::RecordHolder() {
  // The mutex is the lock; the file beside it only names the holder, for the
  // one that finds the lock taken (its message, the window it brings up).
  const std::u16string path = Utf8ToUtf16(m_path);
  const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string pid = std::to_string(static_cast<unsigned long>(::GetCurrentProcessId())) + "\n";
  DWORD written = 0;
  ::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  ::CloseHandle(file);
}

long InstanceLock::HolderProcessId() const {
  const std::u16string path = Utf8ToUtf16(m_path);
  const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  char text[32] = {};
  DWORD read = 0;
  const BOOL ok = ::ReadFile(file, text, sizeof text - 1, &read, nullptr);
  ::CloseHandle(file);
  if (!ok || read == 0) return 0;
  const long pid = std::strtol(text, nullptr, 10);
  return pid > 0 ? pid : 0;
}

}  // namespace dactyl::station
