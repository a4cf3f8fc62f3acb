/*
 * Holds one registered verify callback and a token per registration under a mutex, plus an atomic
 * pending token that DoCancel polls without locking. Registering bumps the counter and marks that
 * run pending; unregistering or ending a run drops the mark only while it still holds the same
 * token, so an older procedure cannot clear a newer one's state. Notification copies the callback
 * under the lock and calls it after releasing it.
 */
#include "control/verify_cancel.h"

#include <atomic>
#include <mutex>

#include "protocol/commands.h"

namespace dactyl::link {

using protocol::CODE_CANCELING;

namespace {
std::mutex registration_mutex;
DL_VERIFY_CALLBACK registered = nullptr;
std::uint64_t registered_token = 0;
std::uint64_t last_token = 0;
std::atomic<std::uint64_t> pending_token{0};
}  // namespace

std::uint64_t register_verify_callback(DL_VERIFY_CALLBACK callback) {
  std::lock_guard lock(registration_mutex);
  registered = callback;
  registered_token = ++last_token;
  pending_token.store(registered_token);
  return registered_token;
}

void unregister_verify_callback(std::uint64_t token) {
  std::lock_guard lock(registration_mutex);
  if (registered_token != token) return;
  std::uint64_t pending = token;
  // The exchange fails harmlessly when end_verify_run has already set the mark to 0.
  pending_token.compare_exchange_strong(pending, 0);
  registered = nullptr;
  registered_token = 0;
}

void end_verify_run(std::uint64_t token) {
  std::uint64_t pending = token;
  pending_token.compare_exchange_strong(pending, 0);
}

bool verify_run_pending() { return pending_token.load() != 0; }

void notify_verify_cancel() {
  DL_VERIFY_CALLBACK callback = nullptr;
  {
    std::lock_guard lock(registration_mutex);
    callback = registered;
  }
  // Called outside the lock: the host may call back into the library.
  if (callback == nullptr) return;
  unsigned char code = CODE_CANCELING;
  callback(&code, nullptr, nullptr);
}

}  // namespace dactyl::link
