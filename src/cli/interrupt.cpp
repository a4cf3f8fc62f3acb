#include "interrupt.h"

#include <csignal>
#include <chrono>
#include <memory>

#include "dactyllink/dactyllink.h"

namespace dactyl::cli {

namespace {

// How long the last words of a forced exit may take: a full pipe or a stuck
// disk must not keep the process alive.
constexpr auto kLastWordsPatience = std::chrono::seconds(2);

}  // namespace

InterruptGuard::InterruptGuard() : InterruptGuard(Hooks{}) {}

InterruptGuard::InterruptGuard(Hooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.cancel) hooks_.cancel = [] { DoCancel(); };
  start_watching();
  canceller_ = std::thread([this] { cancel_loop(); });
}

// The canceller goes first: while it may still hang in a cancel, the watcher
// is there to end the process on the next Ctrl-C.
InterruptGuard::~InterruptGuard() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  canceller_.join();
  stop_watching();
}

// The interrupt and the wait each publish their own flag before reading the
// other's (sequentially consistent), so at least one side sees the other:
// either the canceller cancels the wait or the main thread does not start it.
bool InterruptGuard::begin_wait() {
  waiting_.store(true);
  if (!interrupted_.load()) return true;
  waiting_.store(false);
  return false;
}

void InterruptGuard::end_wait() { waiting_.store(false); }

void InterruptGuard::settle() {
  while (cancelling_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void InterruptGuard::on_forced_exit(std::function<void(int)> last_words) {
  std::lock_guard lock(mutex_);
  last_words_.push_back(std::move(last_words));
}

void InterruptGuard::deliver(int signal) {
  if (signal == SIGTERM || interrupted_.load()) die(signal);
  // The cancel is marked before the interrupt shows, so the main thread
  // never acts on the interrupt while the cancel is still on the wire.
  cancelling_.store(true);
  interrupted_.store(true);
  {
    std::lock_guard lock(mutex_);
    cancel_wanted_ = true;
  }
  wake_.notify_all();
}

void InterruptGuard::cancel_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return cancel_wanted_ || closing_; });
    if (!cancel_wanted_) return;
    cancel_wanted_ = false;
    lock.unlock();
    if (hooks_.on_interrupt) hooks_.on_interrupt();
    if (waiting_.load()) hooks_.cancel();
    cancelling_.store(false);
    lock.lock();
  }
}

void InterruptGuard::die(int signal) {
  std::vector<std::function<void(int)>> last_words;
  {
    std::lock_guard lock(mutex_);
    last_words = last_words_;
  }
  if (!last_words.empty()) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      std::thread([last_words, signal, done] {
        for (const auto& words : last_words) words(signal);
        done->store(true);
      }).detach();
      const auto deadline = std::chrono::steady_clock::now() + kLastWordsPatience;
      while (!done->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } catch (...) {
      // No thread for the last words: go without them.
    }
  }
  end_process(signal);
}

}  // namespace dactyl::cli
