// Routes each operation to the virtual-reader client or to the operating
// system's backend. Virtual readers are sockets, so a handle tells by itself
// which side it belongs to.
#include "platform/platform.h"

#include <atomic>

#include "platform/socket.h"
#include "platform/virtual_reader_client.h"

namespace dactyl::link::platform {

namespace {

std::atomic<const Backend*> backend_override{nullptr};

const Backend& backend() {
  const Backend* replacement = backend_override.load(std::memory_order_acquire);
  return replacement != nullptr ? *replacement : os_backend();
}

}  // namespace

void set_backend_override(const Backend* replacement) {
  backend_override.store(replacement, std::memory_order_release);
}

std::optional<std::vector<std::wstring>> enumerate_cdrom_interfaces() {
  std::vector<std::wstring> paths;
  if (!backend().enumerate(paths)) return std::nullopt;
  auto virtual_paths = list_virtual_readers();
  paths.insert(paths.end(), virtual_paths.begin(), virtual_paths.end());
  return paths;
}

Handle open_device(const std::wstring& path) {
  if (path.empty()) return nullptr;
  if (Handle handle = open_virtual_reader(path)) return handle;
  return backend().open(path);
}

bool close_device(Handle handle) {
  if (handle == nullptr) return false;
  if (net::is_socket(handle)) return net::close_socket(handle);
  return backend().close(handle);
}

bool device_control(Handle handle, PassThroughRequest& request) {
  if (handle == nullptr) return false;
  if (net::is_socket(handle)) return virtual_device_control(handle, request);
  return backend().device_control(handle, request);
}

}  // namespace dactyl::link::platform
