// The enrollment steps, the parameterised image upload and the template
// capacity against the scripted test device.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "dactyllink/dactyllink.h"
#include "imaging/sensor_geometry.h"
#include "frame_expect.h"
#include "library_fixture.h"
#include "platform/platform.h"
#include "protocol/commands.h"

namespace dactyl::link {

using protocol::CODE_BUSY, protocol::CODE_ERROR, protocol::CODE_FAKE_FINGER, protocol::CODE_NOT_MATCH,
    protocol::CODE_OK;

namespace {

using test::data_reply;
using test::failed_reply;
using test::Frame;
using test::ScriptedReply;
using test::status_reply;
using test::StatusCommand;
using test::StatusCommandTest;

// Each entry feeds the shared StatusCommandTest suite with a display name, a call that returns the
// library's result as an int, the frame that call must send, and the strings and flag the suite
// checks it with. The three frames differ in their first value and in the 2 or 4 passed as the
// call's argument.
std::vector<StatusCommand> enrollment_commands() {
  return {
      {"QueryEnrollAmount",
       [] {
         // The amount is a local the lambda throws away, so only the returned code is compared
         // with the suite's expectation.
         int amount = 0;
         return int{QueryEnrollAmount(2, &amount)};
       },
       Frame{0x13, 0, 2, 1, 8, 10}, "QueryEnrollAmount", "RecvDataTransaction Fail", true},
      {"DoEnrollRequest", [] { return int{DoEnrollRequest(4)}; }, Frame{0x10, 0, 4, 1, 8, 15}, "DoEnrollRequest",
       "RecvDataTransaction Fail", true},
      {"CheckEnrollStatus", [] { return int{CheckEnrollStatus()}; }, Frame{0x11, 0, 0, 1, 8, 15}, "CheckEnrollStatus",
       "RecvDataTransaction Fail", true},
  };
}

INSTANTIATE_TEST_SUITE_P(Enrollment, StatusCommandTest, ::testing::ValuesIn(enrollment_commands()),
                         test::status_command_name);

class EnrollmentTest : public test::ClockedLibraryTest {
 protected:
  // Geometry is reset before the base TearDown so the {3, 2, 1} set by the RegModuleEx test does
  // not size the images of later tests.
  void TearDown() override {
    reset_geometry();
    ClockedLibraryTest::TearDown();
  }
};

TEST_F(EnrollmentTest, AmountIsByteTwo) {
  auto& device = connect_scripted();
  // The status payload {3} comes back as amount 3, and a null out pointer is answered with
  // DL_CODE_ERROR.
  device.push(status_reply(0x13, CODE_OK, {3}));
  int amount = -1;
  EXPECT_EQ(QueryEnrollAmount(1, &amount), DL_CODE_OK);
  EXPECT_EQ(amount, 3);
  EXPECT_EQ(QueryEnrollAmount(1, nullptr), DL_CODE_ERROR);
}

TEST_F(EnrollmentTest, FakeFingerIsSevenAndLogged) {
  auto& device = connect_scripted();
  // A raw CODE_FAKE_FINGER becomes DL_CODE_FAKE_FINGER, is logged once as "name : code", and
  // CommandInProgress is back at 0 when the call returns.
  device.push(status_reply(0x11, CODE_FAKE_FINGER));
  EXPECT_EQ(CheckEnrollStatus(), DL_CODE_FAKE_FINGER);
  EXPECT_EQ(log_texts(), std::vector<std::string>{"CheckEnrollStatus : CODE_FAKE_FINGER"});
  EXPECT_EQ(CommandInProgress.load(), 0);
}

TEST_F(EnrollmentTest, CancelEndsTheStepsWithTheirOwnResults) {
  auto& device = connect_scripted();
  // The responder sees CommandInProgress at 1 while a request is outstanding, raises the cancel
  // flag and answers busy. Each step then stops instead of polling again: only two requests reach
  // the device, nothing is logged, DoEnrollRequest reports DL_CODE_ERROR and CheckEnrollStatus
  // reports DL_CODE_CANCELING.
  device.set_responder([](const test::RecordedRequest& r) {
    EXPECT_EQ(CommandInProgress.load(), 1);
    CancelRequested.store(1);  // DoCancel from another thread
    return status_reply(r.code(), CODE_BUSY);
  });
  EXPECT_EQ(DoEnrollRequest(1), DL_CODE_ERROR);
  EXPECT_EQ(CommandInProgress.load(), 0);
  EXPECT_EQ(CheckEnrollStatus(), DL_CODE_CANCELING);
  EXPECT_EQ(CommandInProgress.load(), 0);
  EXPECT_EQ(device.requests().size(), 2u);
  EXPECT_TRUE(log_texts().empty());
}

TEST_F(EnrollmentTest, RegModuleExUploadsWithItsParameterOnItsHandle) {
  // The geometry {3, 2, 1} matches the six-byte image below, and the frame of the data request
  // carries that 6.
  set_geometry({3, 2, 1});
  auto& device = add_device();
  DL_HANDLE handle = nullptr;
  ASSERT_EQ(ObtainHandleFromPath(&handle, device.path().c_str()), DL_CODE_OK);
  std::vector<std::uint8_t> image = {9, 8, 7, 6, 5, 4};
  // The announcement is accepted, the data request gets an empty scripted reply, the first
  // confirmation is busy and the second accepts. The busy answer costs one 100 ms pause on the
  // fake clock.
  device.push(
      {status_reply(0x3B, CODE_OK), ScriptedReply{}, status_reply(0x3B, CODE_BUSY), status_reply(0x3B, CODE_OK)});
  EXPECT_EQ(RegModuleEx(handle, 0x21, image.data()), DL_CODE_OK);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The second frame value goes 0, 1, 2 across announcement, data and confirmation, and each frame
  // carries the 0x21 passed in.
  test::expect_frame(requests[0], Frame{0x3B, 0, 0x21, 1, 8, 10});
  test::expect_frame(requests[1], Frame{0x3B, 1, 0x21, 0, 6, 10});
  EXPECT_EQ(requests[1].data, image);
  test::expect_frame(requests[3], Frame{0x3B, 2, 0x21, 1, 8, 10});
  EXPECT_EQ(requests[3].time_ms - requests[2].time_ms, 100u);

  // A NOT_MATCH on the announcement is returned as is, an ERROR at the confirmation becomes
  // DL_CODE_ERROR, and a null image is refused.
  device.push(status_reply(0x3B, CODE_NOT_MATCH));
  EXPECT_EQ(RegModuleEx(handle, 1, image.data()), DL_CODE_NOT_MATCH);
  device.push({status_reply(0x3B, CODE_OK), ScriptedReply{}, status_reply(0x3B, CODE_ERROR)});
  EXPECT_EQ(RegModuleEx(handle, 1, image.data()), DL_CODE_ERROR);
  EXPECT_EQ(RegModuleEx(handle, 1, nullptr), DL_CODE_ERROR);
  // The handle call leaves the library's current reader unset, so the test closes the handle
  // itself.
  EXPECT_EQ(DeviceHandle.load(), nullptr);
  platform::close_device(handle);
}

ScriptedReply firmware(std::string_view text) {
  // 129 zero bytes with the text copied from offset 1, so a text shorter than 128 bytes stays
  // zero-terminated.
  std::vector<std::uint8_t> reply(129, 0);
  std::memcpy(reply.data() + 1, text.data(), text.size());
  return data_reply(reply);
}

TEST_F(EnrollmentTest, CapacityFollowsTheFirmwareVersion) {
  auto& device = connect_scripted();
  struct Case {
    ScriptedReply reply;
    unsigned char result;
    unsigned char count;
  };
  // The first two texts differ only in the H after "56S", which moves the count from 8 to 16. A
  // failed transfer returns 2 and leaves the 0xEE the loop writes before each call.
  const Case cases[] = {
      {firmware("KS2023-JC-56SH-10"), 1, 16},
      {firmware("KS2023-JC-56S-10"), 1, 8},
      {firmware(std::string_view("KS2023\0-56SH", 12)), 1, 8},  // the text ends at its first zero byte
      {failed_reply(), 2, 0xEE}};
  for (const auto& c : cases) {
    device.push(c.reply);
    unsigned char count = 0xEE;
    EXPECT_EQ(max_enroll_per_finger(&count), c.result);
    EXPECT_EQ(count, c.count);
  }
  // Only the first request's frame is checked; its 129 matches the size of the reply that firmware
  // builds.
  test::expect_frame(device.requests()[0], Frame{0x32, 0, 0x80, 1, 129, 3});
  EXPECT_EQ(max_enroll_per_finger(nullptr), DL_CODE_ERROR);
}

}  // namespace
}  // namespace dactyl::link
