// Ctrl-C against the wait of the main thread: whichever comes first, the
// wait never starts without someone to cancel it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "interrupt.h"

namespace dactyl::test {
namespace {

bool becomes_interrupted(const cli::InterruptGuard& guard) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!guard.interrupted() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return guard.interrupted();
}

// The guard's hooks, counted; the card is never asked.
struct CountedHooks {
  std::atomic<int> cancels{0};
  std::atomic<int> interrupts{0};
  cli::InterruptGuard::Hooks hooks() {
    return {[this] { ++cancels; }, [this] { ++interrupts; }};
  }
};

TEST(InterruptGuard, AnInterruptBeforeTheWaitKeepsTheWaitFromStarting) {
  CountedHooks counted;
  cli::InterruptGuard guard(counted.hooks());
  ::kill(::getpid(), SIGINT);
  ASSERT_TRUE(becomes_interrupted(guard));
  EXPECT_FALSE(guard.begin_wait());
  guard.settle();
  EXPECT_EQ(counted.interrupts.load(), 1);
}

TEST(InterruptGuard, AnInterruptOutsideTheWaitOnlySetsTheFlag) {
  CountedHooks counted;
  cli::InterruptGuard guard(counted.hooks());
  ::kill(::getpid(), SIGINT);
  ASSERT_TRUE(becomes_interrupted(guard));
  guard.settle();
  EXPECT_EQ(counted.interrupts.load(), 1);
  EXPECT_EQ(counted.cancels.load(), 0);
  EXPECT_FALSE(guard.begin_wait());
  EXPECT_EQ(counted.cancels.load(), 0);
}

TEST(InterruptGuard, AnInterruptDuringTheWaitCancelsItOnce) {
  CountedHooks counted;
  cli::InterruptGuard guard(counted.hooks());
  ASSERT_TRUE(guard.begin_wait());
  ::kill(::getpid(), SIGINT);
  ASSERT_TRUE(becomes_interrupted(guard));
  guard.settle();  // the cancel has been sent once settle returns
  EXPECT_EQ(counted.cancels.load(), 1);
  EXPECT_EQ(counted.interrupts.load(), 1);
  guard.end_wait();
  EXPECT_FALSE(guard.begin_wait());
  EXPECT_EQ(counted.cancels.load(), 1);
}

}  // namespace
}  // namespace dactyl::test
