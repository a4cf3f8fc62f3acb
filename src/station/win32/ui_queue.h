// The one hop onto the window's UI thread: a change queued from any thread
// is run by the window procedure when it takes the queue's private message.
// A change queued on the UI thread itself runs at once.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

class UiQueue {
 public:
  // The window's private message that says "changes are waiting".
  static constexpr UINT kMessage = WM_APP + 1;

  void Attach(HWND window);
  // After this, changes posted are dropped (the window is closing).
  void Detach();
  void Post(std::function<void()> change);
  // Runs every change queued so far (the window procedure, on kMessage).
  void Drain();

 private:
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_changes;
  HWND m_window = nullptr;
  DWORD m_uiThread = 0;
  bool m_signalled = false;  // one message is on its way for all queued changes
};

}  // namespace dactyl::station::win32
