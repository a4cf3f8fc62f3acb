// The current reader closed by another thread while an export polls it busy:
// the export must not touch the reader's descriptor number again, even when
// the process has meanwhile opened something that could take that number.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>

#include "dactyllink/dactyllink.h"
#include "library_fixture.h"
#include "protocol/commands.h"

namespace dactyl::link {
namespace {

using protocol::CODE_BUSY, protocol::CODE_ERROR;
using test::RecordedRequest;

// Library time that moves only when the library waits; the first wait runs
// `on_first_wait` on the waiting thread, between two requests of the export.
class HookedClock final : public Clock {
 public:
  std::uint64_t now_ms() override { return now_.load(); }
  void sleep_ms(std::uint32_t ms) override { now_.fetch_add(ms); }
  void wait_until(std::uint64_t deadline_ms, StopCondition stop) override {
    if (!hooked_.exchange(true) && on_first_wait) on_first_wait();
    if (stop()) return;
    std::uint64_t current = now_.load();
    while (current < deadline_ms && !now_.compare_exchange_weak(current, deadline_ms)) {
    }
  }
  void wake() override {}

  std::function<void()> on_first_wait;

 private:
  std::atomic<std::uint64_t> now_{1000};
  std::atomic<bool> hooked_{false};
};

// A socket pair of the process's own, made while the reader is open; take()
// places a copy of its first end at the lowest free descriptor number from
// `wanted` on: the number of the closed reader when the library let it go.
class Bystander {
 public:
  Bystander() {
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
    near_ = pair[0];
    far_ = pair[1];
    fcntl(far_, F_SETFL, fcntl(far_, F_GETFL) | O_NONBLOCK);
  }
  ~Bystander() {
    for (int fd : {copy_, near_, far_})
      if (fd >= 0) ::close(fd);
  }
  void take(int wanted) { copy_ = fcntl(near_, F_DUPFD_CLOEXEC, wanted); }
  int number() const { return copy_; }
  // Whatever reached the far end: bytes the library wrote into our socket.
  std::size_t bytes_received() const {
    char data[512];
    const ssize_t got = recv(far_, data, sizeof data, MSG_DONTWAIT);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

 private:
  int copy_ = -1;
  int near_ = -1;
  int far_ = -1;
};

struct ExportCase {
  const char* name;
  std::function<int()> run;
};
void PrintTo(const ExportCase& c, std::ostream* out) { *out << c.name; }

class CloseDuringExportTest : public test::LibraryTest, public ::testing::WithParamInterface<ExportCase> {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    set_clock(&clock_);
  }
  void TearDown() override {
    set_clock(nullptr);
    LibraryTest::TearDown();
  }
  HookedClock clock_;
};

TEST_P(CloseDuringExportTest, TheExportNeverTouchesTheClosedReadersNumber) {
  auto& device = connect_scripted();
  const int reader_number = static_cast<int>(reinterpret_cast<std::intptr_t>(DeviceHandle.load()));

  // The first request is held until the reader has been closed from the
  // test's thread; every request is answered busy.
  std::promise<void> closed;
  std::shared_future<void> close_done = closed.get_future().share();
  std::atomic<int> seen{0};
  device.set_responder([&seen, close_done](const RecordedRequest& r) {
    if (seen.fetch_add(1) == 0) close_done.wait();
    return test::status_reply(r.code(), CODE_BUSY);
  });

  // Between the export's first and second request, the process opens a
  // socket of its own; the system gives it the lowest free number.
  Bystander bystander;
  clock_.on_first_wait = [&] { bystander.take(reader_number); };

  int result = -1;
  std::thread running([&] { result = GetParam().run(); });
  ASSERT_TRUE(device.wait_for_requests(1));
  EXPECT_EQ(DeviceDisConnection(), 1);
  closed.set_value();
  running.join();

  ASSERT_GE(bystander.number(), 0);
  EXPECT_NE(bystander.number(), reader_number) << "the reader's number was free while the export still held it";
  EXPECT_EQ(bystander.bytes_received(), 0u);
  EXPECT_NE(result, 1);
  // No request went out after the close, and the reader was closed once the
  // export returned.
  EXPECT_EQ(device.requests().size(), 1u);
  EXPECT_TRUE(device.wait_for_hang_ups(1));
}

unsigned char g_image[4096 * 4];

INSTANTIATE_TEST_SUITE_P(Exports, CloseDuringExportTest,
                         ::testing::Values(ExportCase{"GetRawImage", [] { return int{GetRawImage(g_image)}; }},
                                           ExportCase{"QuerySizeEx",
                                                      [] {
                                                        int width = 0, height = 0;
                                                        unsigned char depth = 0;
                                                        return int{QuerySizeEx(&width, &height, &depth)};
                                                      }},
                                           ExportCase{"ReadRegister",
                                                      [] {
                                                        unsigned char value = 0;
                                                        return int{ReadRegister(1, &value)};
                                                      }},
                                           ExportCase{"IssueCard", [] { return int{IssueCard()}; }},
                                           ExportCase{"CheckEnrollStatus", [] { return int{CheckEnrollStatus()}; }},
                                           ExportCase{"CheckImage",
                                                      [] {
                                                        unsigned char found = 0;
                                                        return int{CheckImage(&found)};
                                                      }}),
                         [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dactyl::link
