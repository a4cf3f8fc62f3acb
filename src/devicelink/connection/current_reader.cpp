/*
 * Keeps the library's single current reader: its handle lives in the shared DeviceHandle, and the
 * path it was opened from is kept under a mutex. Opening always closes the previous reader first.
 * Closing swaps the handle out for null and leaves opened_path as it was, so current_reader_path
 * still returns the last path opened after a close.
 */
#include "connection/current_reader.h"

#include <mutex>

#include "platform/platform.h"
#include "transport/clock.h"
#include "transport/handles_in_use.h"
#include "transport/transport_state.h"

namespace dactyl::link {

namespace {
std::mutex path_mutex;
std::wstring opened_path;
}  // namespace

bool path_matches(std::wstring_view path, std::wstring_view vendor, std::wstring_view product) {
  const std::wstring ven = L"ven_" + std::wstring(vendor);
  const std::wstring prod = L"prod_" + std::wstring(product);
  return path.find(ven) != std::wstring_view::npos && path.find(prod) != std::wstring_view::npos;
}

std::optional<std::vector<std::wstring>> EnumerateReaders(std::wstring_view vendor, std::wstring_view product) {
  auto all = platform::enumerate_cdrom_interfaces();
  if (!all) return std::nullopt;
  std::vector<std::wstring> matching;
  for (auto& path : *all)
    if (path.size() < kMaxDevicePathChars && path_matches(path, vendor, product)) matching.push_back(std::move(path));
  return matching;
}

bool OpenCurrentReader(const std::wstring& path) {
  CloseCurrentReader();
  if (path.size() >= kMaxDevicePathChars) return false;
  void* handle = platform::open_device(path);
  if (handle == nullptr) return false;
  // The handle is published before the path, so a concurrent path query may briefly return the
  // previous path.
  DeviceHandle.store(handle);
  std::lock_guard lock(path_mutex);
  opened_path = path;
  return true;
}

bool CloseCurrentReader() {
  void* handle = DeviceHandle.exchange(nullptr);
  // The handle is cleared before the close, so new commands stop finding it while commands still
  // using it finish.
  clock().wake();  // waits that end when the reader closes (the LED settle) end now
  return close_when_unused(handle);
}

std::wstring current_reader_path() {
  std::lock_guard lock(path_mutex);
  return opened_path;
}

}  // namespace dactyl::link
