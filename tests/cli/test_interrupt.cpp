// Ctrl-C against the wait of the main thread: whichever comes first, the
// wait never starts without someone to cancel it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli/interrupt.h"

namespace dactyl::test {
namespace {

bool becomes_interrupted(const cli::InterruptGuard &guard) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!guard.interrupted() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return guard.interrupted();
}

TEST(InterruptGuard, AnInterruptBeforeTheWaitKeepsTheWaitFromStarting) {
  cli::InterruptGuard guard;
  ::kill(::getpid(), SIGINT);
  ASSERT_TRUE(becomes_interrupted(guard));
  EXPECT_FALSE(guard.begin_wait());
  guard.settle();
}

TEST(InterruptGuard, AnInterruptDuringTheWaitIsSeenAfterIt) {
  cli::InterruptGuard guard;
  ASSERT_TRUE(guard.begin_wait());
  ::kill(::getpid(), SIGINT);
  ASSERT_TRUE(becomes_interrupted(guard));
  guard.end_wait();
  guard.settle();
  EXPECT_FALSE(guard.begin_wait());
}

}  // namespace
}  // namespace dactyl::test
