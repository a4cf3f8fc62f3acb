// Frames of the small control commands, DoCancel without a competing poll,
// and the LED settle routine.
#include <gtest/gtest.h>

#include "dactyllink/dactyllink.h"
#include "frame_expect.h"
#include "library_fixture.h"
#include "control/device_control.h"
#include "platform/platform.h"

namespace dactyl::link {

using protocol::CODE_BUSY, protocol::CODE_CANCELING, protocol::CODE_ERROR, protocol::CODE_OK;

namespace {

using test::failed_reply;
using test::Frame;
using test::status_reply;
using test::StatusCommand;
using test::StatusCommandTest;

// Each entry gives the call under test, the frame it must send and the strings and flag the shared
// StatusCommandTest checks against; the call's argument shows up as the third Frame field (0x5A
// for ChangeLEDsStatus, 1 for ChangeDevStatus).
std::vector<StatusCommand> control_commands() {
  return {
      {"InititalDevice", [] { return int{InititalDevice()}; }, Frame{0x30, 0, 0, 1, 8, 3}, "", "", true},
      {"SwitchToBoot", [] { return int{SwitchToBoot()}; }, Frame{0x52, 0, 0, 1, 8, 3}, ""},
      {"RfConnection", [] { return int{RfConnection()}; }, Frame{0x53, 0, 0, 1, 8, 3}, ""},
      {"ChangeLEDsStatus", [] { return int{ChangeLEDsStatus(0x5A)}; }, Frame{0x3D, 0, 0x5A, 1, 8, 10},
       "ChangeLEDsStatus"},
      {"ChangeDevStatus", [] { return int{ChangeDevStatus(1)}; }, Frame{0x3E, 0, 1, 1, 8, 10}, "ChangeDevStatus"},
  };
}

// Runs the shared StatusCommandTest once per entry above, each instance named by
// test::status_command_name.
INSTANTIATE_TEST_SUITE_P(DeviceControl, StatusCommandTest, ::testing::ValuesIn(control_commands()),
                         test::status_command_name);

class ControlCommandTest : public test::ClockedLibraryTest {};

// The handle comes from ObtainHandleFromPath on a device added without connecting it, so no
// current reader exists; DeviceHandle staying null shows the WithHandle twins never open or set
// the current reader. The test owns the handle and closes it itself.
TEST_F(ControlCommandTest, WithHandleTwinsUseOnlyTheirHandle) {
  auto& device = add_device();
  DL_HANDLE handle = nullptr;
  ASSERT_EQ(ObtainHandleFromPath(&handle, device.path().c_str()), DL_CODE_OK);
  EXPECT_EQ(RfConnectionWithHandle(handle), DL_CODE_OK);
  EXPECT_EQ(ChangeLEDsStatusWithHandle(handle, 3), DL_CODE_OK);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 2u);
  test::expect_frame(requests[0], Frame{0x53, 0, 0, 1, 8, 3});
  test::expect_frame(requests[1], Frame{0x3D, 0, 3, 1, 8, 10});
  EXPECT_EQ(DeviceHandle.load(), nullptr);
  platform::close_device(handle);
}

// A null handle fails with DL_CODE_ERROR before any request is sent, leaves the current reader in
// place and logs the transfer failure line under the command's name.
TEST_F(ControlCommandTest, LedsOnAHandleThatIsNotOpenFailWithTheTransferLine) {
  auto& device = connect_scripted();
  void* current = DeviceHandle.load();
  EXPECT_EQ(ChangeLEDsStatusWithHandle(nullptr, 3), DL_CODE_ERROR);
  EXPECT_EQ(DeviceHandle.load(), current);
  EXPECT_TRUE(device.requests().empty());
  EXPECT_EQ(log_texts(), std::vector<std::string>{"ChangeLEDsStatus : RecvDataTransaction Fail"});
}

// The byte is only stored and returned (0 gives 0, 7 gives 7), with no request to the device; the
// correction tests use it to switch defect repair off and on.
TEST_F(ControlCommandTest, SewPatchEnableReturnsTheStoredByteAndSendsNothing) {
  auto& device = connect_scripted();
  EXPECT_EQ(sew_patch_enable(0), 0);
  EXPECT_EQ(sew_patch_enable(7), 7);
  EXPECT_TRUE(device.requests().empty());
}

// DoCancel with no poll to wait for.
class CancelTest : public test::ClockedLibraryTest {};

// The cancel frame goes out at the start time with no wait, and CancelRequested stays 1 afterwards
// until another command (here InititalDevice) clears it to 0.
TEST_F(CancelTest, SendsAtOnceAndLeavesTheFlagSet) {
  auto& device = connect_scripted();
  const auto start = clock_->now_ms();
  EXPECT_EQ(DoCancel(), DL_CODE_OK);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 1u);
  test::expect_frame(requests[0], Frame{0x33, 0, 0, 1, 8, 10});
  EXPECT_EQ(requests[0].time_ms, start);
  EXPECT_EQ(CancelRequested.load(), 1);
  EXPECT_EQ(InititalDevice(), DL_CODE_OK);
  EXPECT_EQ(CancelRequested.load(), 0);
}

// Two busy replies then OK: three requests at start, start+100 and start+200 ms, so each resend
// waits one 100 ms tick on the test clock.
TEST_F(CancelTest, ResendsEveryTickWhileBusy) {
  auto& device = connect_scripted();
  device.push({status_reply(0x33, CODE_BUSY), status_reply(0x33, CODE_BUSY), status_reply(0x33, CODE_OK)});
  EXPECT_EQ(DoCancel(), DL_CODE_OK);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].time_ms - requests[0].time_ms, 100u);
  EXPECT_EQ(requests[2].time_ms - requests[0].time_ms, 200u);
}

// An error status, a reply echoing 0x34 instead of 0x33, a failed transfer and CODE_CANCELING each
// give DL_CODE_ERROR; none is logged and the cancel flag stays set.
TEST_F(CancelTest, FailuresReturnTwoWithoutLogging) {
  auto& device = connect_scripted();
  for (auto reply : {status_reply(0x33, CODE_ERROR), status_reply(0x34, CODE_OK), failed_reply(),
                     status_reply(0x33, CODE_CANCELING)}) {
    device.push(reply);
    EXPECT_EQ(DoCancel(), DL_CODE_ERROR);
  }
  EXPECT_TRUE(log_texts().empty());
  EXPECT_EQ(CancelRequested.load(), 1);
}

// The LED settle routine.
class SettleLedsTest : public test::ClockedLibraryTest {};

// The only request comes 500 ms after the start and carries LED value 3; the default OK reply ends
// the routine after one attempt.
TEST_F(SettleLedsTest, FirstAttemptAfterHalfASecond) {
  auto& device = connect_scripted();
  const auto start = clock_->now_ms();
  SettleLeds();
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 1u);
  test::expect_frame(requests[0], Frame{0x3D, 0, 3, 1, 8, 10});
  EXPECT_EQ(requests[0].time_ms - start, 500u);
}

// With every reply an error the routine sends exactly ten frames, attempt i at 500 × (i + 1) ms
// (500, 1000 … 5000), and logs each failure.
TEST_F(SettleLedsTest, GivesUpAfterTenAttempts) {
  auto& device = connect_scripted();
  device.set_responder([](const test::RecordedRequest& r) { return status_reply(r.code(), CODE_ERROR); });
  const auto start = clock_->now_ms();
  SettleLeds();
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 10u);
  for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].time_ms - start, 500u * (i + 1));
  EXPECT_EQ(log_texts(), std::vector<std::string>(10, "ChangeLEDsStatus : CODE_ERROR"));
}

// Without connect_scripted there is no current reader, so the routine returns without advancing
// the clock or logging.
TEST_F(SettleLedsTest, EndsAtOnceWithoutAReader) {
  const auto start = clock_->now_ms();
  SettleLeds();
  EXPECT_EQ(clock_->now_ms(), start);
  EXPECT_TRUE(log_texts().empty());
}

}  // namespace
}  // namespace dactyl::link
