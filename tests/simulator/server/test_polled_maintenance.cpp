// The library's maintenance exports against a served reader that answers
// them busy for a while first. Library and reader read one clock that only
// the library's waits move, so every poll lands on a known tick.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cheap_prints.h"
#include "connection/current_reader.h"
#include "dactyllink/dactyllink.h"
#include "library_fixture.h"
#include "platform/platform.h"
#include "simulator/server/virtual_reader.h"

namespace dactyl::test {
namespace {

// How long the served card keeps answering a maintenance command busy. Every call below is
// expected to advance the shared clock by at least this much before it returns.
constexpr std::uint32_t kBusyMs = 250;
// GetICtype is the one call in the table whose success is not DL_CODE_OK.
constexpr unsigned char kIcTypeRead = 5;  // GetICtype's success

// Serves one VirtualReader on the fixture's controllable clock, makes it the library's current
// reader, and keeps a raw handle for the WithHandle exports. It also collects every line the
// reader reports, so a test can check that no request was refused.
class PolledMaintenance : public ClockedLibraryTest {
 protected:
  void SetUp() override {
    ClockedLibraryTest::SetUp();
    sim::VirtualReaderOptions options;
    options.folder = readers_.path();
    // Only the fourth timing field is non-zero, so kBusyMs is the only delay the card adds to a
    // command.
    options.card.timing = {0, 0, 0, kBusyMs};
    options.source = std::make_shared<sim::test::CheapSource>();
    options.matcher = std::make_shared<sim::test::PixelMatcher>();
    // The reader reads the same clock that only the library's waits move, so the busy window ends
    // on a known poll. The captured pointer must stay valid for as long as reader_ lives.
    options.clock = [clock = &*clock_] { return clock->now_ms(); };
    // Reports may arrive from the reader's own threads while the test reads them, hence the mutex.
    options.report = [this](const std::string& line) {
      std::lock_guard lock(reports_mutex_);
      reports_.push_back(line);
    };
    reader_ = std::make_unique<sim::VirtualReader>(options);
    // The reader must be the current reader before a handle is obtained from its path.
    ASSERT_TRUE(link::OpenCurrentReader(reader_->path()));
    ASSERT_EQ(ObtainHandleFromPath(&handle_, reader_->path().c_str()), DL_CODE_OK);
  }
  // Closes the handle before the library's teardown. The reader is destroyed last, so nothing is
  // still talking to it when it goes.
  void TearDown() override {
    if (handle_ != nullptr) link::platform::close_device(handle_);
    LibraryTest::TearDown();
    reader_.reset();
  }

  std::unique_ptr<sim::VirtualReader> reader_;
  DL_HANDLE handle_ = nullptr;
  // Returns a copy taken under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::string> reports() {
    std::lock_guard lock(reports_mutex_);
    return reports_;
  }

 private:
  std::mutex reports_mutex_;
  std::vector<std::string> reports_;  // what the reader refused
};

// One export under test: its name for failure messages, a closure writing into the test's shared
// outputs, and the code it must return.
struct Call {
  std::string name;
  std::function<int(DL_HANDLE)> run;
  int result;
};

TEST_F(PolledMaintenance, EachCommandWaitsOutTheBusyReader) {
  std::uint16_t code = 0, first = 0, second = 0;
  unsigned char bytes[8] = {}, byte = 0;
  int width = 0, height = 0;
  // The base image's width, height and bytes per pixel size the buffer that OutputBaseImage writes
  // into.
  ASSERT_EQ(QuerySizeEx(&width, &height, &byte), DL_CODE_OK);  // the geometry of the base image read
  std::vector<unsigned char> picture(static_cast<std::size_t>(width) * height * byte);
  // The calls run in this order, so the ones listed between EnterTestMode and ExitTestMode run
  // while the card is in test mode.
  const std::vector<Call> calls = {
      {"VendorCodeOperation", [&](DL_HANDLE h) { return VendorCodeOperationWithHandle(h, 0, &code, 0); }, DL_CODE_OK},
      {"VendorCodeOperationEx", [&](DL_HANDLE h) { return VendorCodeOperationWithHandleEx(h, 0x80, bytes); },
       DL_CODE_OK},
      {"CheckCTModule", [&](DL_HANDLE) { return CheckCTModule(&byte); }, DL_CODE_OK},
      {"EnterTestMode", [&](DL_HANDLE h) { return EnterTestModeWithHandle(h); }, DL_CODE_OK},
      {"GetICtype", [&](DL_HANDLE h) { return GetICtypeWithHandle(h, &first, &second, &byte); }, kIcTypeRead},
      {"SensorIOCheck", [&](DL_HANDLE h) { return SensorIOCheckWithHandle(h, &byte); }, DL_CODE_OK},
      {"ExitTestMode", [&](DL_HANDLE h) { return ExitTestModeWithHandle(h); }, DL_CODE_OK},
      {"SetVCB", [&](DL_HANDLE) { return SetVCB(0x21); }, DL_CODE_OK},
      {"GetVCB", [&](DL_HANDLE) { return GetVCB(&byte); }, DL_CODE_OK},
      {"WriteRegister", [&](DL_HANDLE h) { return WriteRegisterWithHandle(h, 0x10, 0x22); }, DL_CODE_OK},
      {"ReadRegister", [&](DL_HANDLE h) { return ReadRegisterWithHandle(h, 0x10, &byte); }, DL_CODE_OK},
      {"DoCalibration", [&](DL_HANDLE h) { return DoCalibrationWithHandle(h, 100, 2, 3, &first, &second, &byte); },
       DL_CODE_OK},
      {"OutputDAC", [&](DL_HANDLE h) { return OutputDACWithHandle(h, &byte); }, DL_CODE_OK},
      {"UpdateBaseImage", [&](DL_HANDLE) { return UpdateBaseImage(); }, DL_CODE_OK},
      {"OutputBaseImage", [&](DL_HANDLE h) { return OutputBaseImageWithHandle(h, picture.data()); }, DL_CODE_OK},
  };
  for (const auto& call : calls) {
    const auto start = clock_->now_ms();
    EXPECT_EQ(call.run(handle_), call.result) << call.name;
    // Busy at the first request and at the next two ticks; done at the third.
    EXPECT_GE(clock_->now_ms() - start, kBusyMs) << call.name;
  }
  // Checked once the loop is done: the vendor code that the first call wrote.
  EXPECT_EQ(code, 0x1234);
  // An empty list means the card refused no request, so every poll had the form the card expects.
  EXPECT_EQ(reports(), std::vector<std::string>{});
}

TEST_F(PolledMaintenance, ConnectingWaitsOutTheBusyDefectScan) {
  const auto start = clock_->now_ms();
  // Connecting runs three steps that each meet a busy window, so the clock must advance by at
  // least three of them.
  EXPECT_EQ(CheckDeviceConnection(), DL_CODE_OK);
  // Test mode, the base image's status and the way back each keep the reader busy.
  EXPECT_GE(clock_->now_ms() - start, 3 * kBusyMs);
  EXPECT_EQ(reports(), std::vector<std::string>{});
}

}  // namespace
}  // namespace dactyl::test
