#include "transport/handles_in_use.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace dactyl::link {

namespace {

struct Use {
  void* handle;
  int requests;
  bool close_pending;
};

// Few entries: one per handle with a request on it right now. The close
// happens under the lock, so no request can start on a handle being closed.
std::mutex uses_mutex;
std::vector<Use> uses;

std::vector<Use>::iterator find_use(void* handle) {
  return std::find_if(uses.begin(), uses.end(), [handle](const Use& use) { return use.handle == handle; });
}

}  // namespace

HandleInUse::HandleInUse(void* handle) : handle_(handle) {
  if (handle_ == nullptr) return;
  std::lock_guard lock(uses_mutex);
  if (auto use = find_use(handle_); use != uses.end()) {
    ++use->requests;
  } else {
    uses.push_back({handle_, 1, false});
  }
}

HandleInUse::~HandleInUse() {
  if (handle_ == nullptr) return;
  std::lock_guard lock(uses_mutex);
  auto use = find_use(handle_);
  if (use == uses.end() || --use->requests > 0) return;
  const bool close = use->close_pending;
  uses.erase(use);
  if (close) platform::close_device(handle_);
}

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
