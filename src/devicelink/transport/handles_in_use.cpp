#include "transport/handles_in_use.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "transport/transport_state.h"

namespace dactyl::link {

namespace {

struct Use {
  void* handle;
  int holders;
  bool close_pending;
};

// Few entries: one per handle with a request or an export on it right now.
// The close happens under the lock, so nothing can start on a handle being
// closed.
std::mutex uses_mutex;
std::vector<Use> uses;

std::vector<Use>::iterator find_use(void* handle) {
  return std::find_if(uses.begin(), uses.end(), [handle](const Use& use) { return use.handle == handle; });
}

// With the lock held: one more holder; whether the handle's close is pending.
bool add_holder(void* handle) {
  if (handle == nullptr) return false;
  if (auto use = find_use(handle); use != uses.end()) {
    ++use->holders;
    return use->close_pending;
  }
  uses.push_back({handle, 1, false});
  return false;
}

void drop_holder(void* handle) {
  if (handle == nullptr) return;
  std::lock_guard lock(uses_mutex);
  auto use = find_use(handle);
  if (use == uses.end() || --use->holders > 0) return;
  const bool close = use->close_pending;
  uses.erase(use);
  if (close) platform::close_device(handle);
}

}  // namespace

HandleInUse::HandleInUse(void* handle) : handle_(handle) {
  std::lock_guard lock(uses_mutex);
  closing_ = add_holder(handle_);
}

HandleInUse::~HandleInUse() { drop_holder(handle_); }

// The handle is read under the lock: a close takes the handle out of
// DeviceHandle before it looks for holders, so either this holder is seen
// and the close waits for it, or the handle read here is already null.
CurrentReader::CurrentReader() {
  std::lock_guard lock(uses_mutex);
  handle_ = DeviceHandle.load();
  add_holder(handle_);
}

CurrentReader::~CurrentReader() { drop_holder(handle_); }

bool close_when_unused(void* handle) {
  if (handle == nullptr) return false;
  std::lock_guard lock(uses_mutex);
  if (auto use = find_use(handle); use != uses.end()) {
    use->close_pending = true;
    return true;
  }
  return platform::close_device(handle);
}

}  // namespace dactyl::link
