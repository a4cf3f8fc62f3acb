/*
 * Watches one folder, without its subfolders, for file-name changes on a worker thread, and posts
 * `message` to `window` for each change until the destructor signals the stop event.
 */
#include "station/win32/folder_watch.h"

namespace dactyl::station::win32 {

FolderWatch::FolderWatch(const std::wstring& folder, HWND window, UINT message) {
  m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_change = FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  if (m_stop == nullptr || m_change == INVALID_HANDLE_VALUE) return;
  m_thread = std::thread([this, window, message] {
    const HANDLE waits[2] = {m_stop, m_change};
    // The loop ends when the stop event (index 0) fires or the wait fails.
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      PostMessageW(window, message, 0, 0);
      if (!FindNextChangeNotification(m_change)) break;
    }
  });
}

FolderWatch::~FolderWatch() {
  // The thread is signalled and joined before the handles it waits on are closed.
  if (m_stop != nullptr) SetEvent(m_stop);
  if (m_thread.joinable()) m_thread.join();
  if (m_change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(m_change);
  if (m_stop != nullptr) CloseHandle(m_stop);
}

}  // namespace dactyl::station::win32
