/*
 * Attach records the window and the thread it runs on. Post runs a change directly on that thread
 * when nothing is waiting; otherwise it queues the change and sends one kMessage for the whole
 * batch. Drain runs queued changes one at a time, outside the lock.
 */
#include "station/win32/ui_queue.h"

#include <utility>

namespace dactyl::station::win32 {

void UiQueue::Attach(HWND window) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_window = window;
  m_uiThread = GetCurrentThreadId();
}

void UiQueue::Detach() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_window = nullptr;
  m_changes.clear();
}

void UiQueue::Post(std::function<void()> change) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_window == nullptr) return;
    if (GetCurrentThreadId() != m_uiThread || !m_changes.empty()) {
      // Queued behind what is waiting, so changes keep the order they were posted in.
      m_changes.push_back(std::move(change));
      if (!m_signalled) m_signalled = PostMessageW(m_window, kMessage, 0, 0) != 0;
      return;
    }
  }
  change();
}

void UiQueue::Drain() {
  for (;;) {
    std::function<void()> change;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The flag is cleared on every pass, so a change posted while draining sends a fresh
      // message.
      m_signalled = false;
      if (m_changes.empty()) return;
      change = std::move(m_changes.front());
      m_changes.pop_front();
    }
    change();
  }
}

}  // namespace dactyl::station::win32
