// Owners of GDI objects and device contexts: each one is given back to the
// system when its owner goes out of scope, whatever path a paint takes.
#pragma once

#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

// A font, bitmap, pen, brush or region, deleted with DeleteObject.
template <typename T>
class GdiObject {
 public:
  explicit GdiObject(T handle = nullptr) : m_handle(handle) {}
  ~GdiObject() { Reset(); }
  GdiObject(GdiObject&& other) noexcept : m_handle(other.Release()) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  T get() const { return m_handle; }
  T Release() {
    T handle = m_handle;
    m_handle = nullptr;
    return handle;
  }
  void Reset(T handle = nullptr) {
    if (m_handle != nullptr) DeleteObject(m_handle);
    m_handle = handle;
  }

 private:
  T m_handle;
};

// A memory device context compatible with `like` (the screen when null).
class MemoryDc {
 public:
  explicit MemoryDc(HDC like = nullptr) : m_dc(CreateCompatibleDC(like)) {}
  ~MemoryDc() {
    if (m_dc != nullptr) DeleteDC(m_dc);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC get() const { return m_dc; }

 private:
  HDC m_dc;
};

// Selects an object into a device context and puts the old one back.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(SelectObject(dc, object)) {}
  ~Selected() { SelectObject(m_dc, m_old); }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC m_dc;
  HGDIOBJ m_old;
};

// The device context of a window's client area, released with the window.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : m_window(window), m_dc(GetDC(window)) {}
  ~WindowDc() {
    if (m_dc != nullptr) ReleaseDC(m_window, m_dc);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  HDC get() const { return m_dc; }

 private:
  HWND m_window;
  HDC m_dc;
};

}  // namespace dactyl::station::win32
