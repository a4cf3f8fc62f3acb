// A Win32 file handle closed when it goes out of scope (the core's Windows
// files share it).
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX  // the compiler may define it already
#endif
#include <windows.h>

#include <string>

namespace dactyl::station {

class Win32Handle {
 public:
  explicit Win32Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
  ~Win32Handle() { Close(); }
  Win32Handle(const Win32Handle&) = delete;
  Win32Handle& operator=(const Win32Handle&) = delete;
  // Takes `handle` (closing the one held).
  void Reset(HANDLE handle) {
    Close();
    m_handle = handle;
  }
  HANDLE get() const { return m_handle; }
  bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  void Close() {
    if (valid()) CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_handle;
};

// The system's text for a GetLastError code ("Access is denied.").
inline std::string Win32ErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) result.pop_back();
  return result;
}

}  // namespace dactyl::station
