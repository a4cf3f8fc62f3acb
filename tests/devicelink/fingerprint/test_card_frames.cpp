// Finger deletion, card issuing and the firmware version against the scripted test device.
#include <gtest/gtest.h>

#include <numeric>

#include "dactyllink/dactyllink.h"
#include "frame_expect.h"
#include "library_fixture.h"
#include "platform/platform.h"

namespace dactyl::link {

using protocol::CMD_DELETE_FINGER, protocol::CODE_ERROR, protocol::CODE_OK, protocol::CODE_UNKNOWN_CMD;

namespace {

using test::data_reply;
using test::failed_reply;
using test::Frame;
using test::status_reply;
using test::StatusCommand;
using test::StatusCommandTest;

// Entries for the shared StatusCommandTest; the slot passed to DoDeleteFingerRequest (3) appears
// as the third Frame field.
std::vector<StatusCommand> card_commands() {
  return {
      {"DoDeleteFingerRequest", [] { return int{DoDeleteFingerRequest(3)}; }, Frame{0x14, 1, 3, 1, 8, 10},
       "DoDeleteFingerRequest", "RecvDataTransaction", true},
      {"IssueCard", [] { return int{IssueCard()}; }, Frame{0x36, 0, 0, 1, 8, 3}, "IssueCard", "RecvDataTransaction",
       true},
      {"CheckCardIssued",
       [] {
         // The out byte lives inside the lambda, so the shared test sees only the return code.
         unsigned char issued = 0xEE;
         return int{CheckCardIssued(&issued)};
       },
       Frame{0x37, 0, 0, 1, 8, 3}, "", "", true},
  };
}

// Runs the shared StatusCommandTest once per card entry.
INSTANTIATE_TEST_SUITE_P(Card, StatusCommandTest, ::testing::ValuesIn(card_commands()), test::status_command_name);

class CardTest : public test::ClockedLibraryTest {};

// Collects byte 3 of every delete-finger command in send order, skipping other frames such as the
// LED settle frame.
std::vector<std::uint8_t> deleted_slots(const std::vector<test::RecordedRequest>& requests) {
  std::vector<std::uint8_t> slots;
  for (const auto& r : requests)
    if (r.code() == CMD_DELETE_FINGER) slots.push_back(r.command[3]);
  return slots;
}

// Slot 255 deletes slot by slot from 1; the third reply fails, so deletion stops at slot 3 with
// three requests, no LED frame and one log line.
TEST_F(CardTest, DeletingAllStopsAtTheFirstFailureWithoutSettlingTheLeds) {
  auto& device = connect_scripted();
  device.push({status_reply(0x14, CODE_OK), status_reply(0x14, CODE_OK), status_reply(0x14, CODE_ERROR)});
  EXPECT_EQ(SmartCard_delete_finger(255), DL_CODE_ERROR);
  auto requests = device.requests();
  EXPECT_EQ(deleted_slots(requests), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(requests.size(), 3u);
  EXPECT_EQ(log_texts(), std::vector<std::string>{"DoDeleteFingerRequest : CODE_ERROR"});
}

// All replies default to OK: slots 1 to 5 are deleted, then the LED settle frame (value 3) is the
// sixth request.
TEST_F(CardTest, DeletingAllThenSettlesTheLeds) {
  auto& device = connect_scripted();
  EXPECT_EQ(SmartCard_delete_finger(255), DL_CODE_OK);
  auto requests = device.requests();
  EXPECT_EQ(deleted_slots(requests), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  ASSERT_EQ(requests.size(), 6u);
  test::expect_frame(requests[5], Frame{0x3D, 0, 3, 1, 8, 10});
}

// A single slot sends just that slot; an unknown-command reply turns the same call into
// DL_CODE_ERROR.
TEST_F(CardTest, DeletingOneSlot) {
  auto& device = connect_scripted();
  EXPECT_EQ(SmartCard_delete_finger(4), DL_CODE_OK);
  EXPECT_EQ(deleted_slots(device.requests()), std::vector<std::uint8_t>{4});
  device.push(status_reply(0x14, CODE_UNKNOWN_CMD));
  EXPECT_EQ(SmartCard_delete_finger(4), DL_CODE_ERROR);
}

// The extra status byte 2 writes 0 and only 1 writes 1, replacing the 0xEE sentinel; a null out
// pointer fails.
TEST_F(CardTest, CardIssuedOnlyWhenByteTwoIsOne) {
  auto& device = connect_scripted();
  unsigned char issued = 0xEE;
  device.push(status_reply(0x37, CODE_OK, {2}));
  EXPECT_EQ(CheckCardIssued(&issued), DL_CODE_OK);
  EXPECT_EQ(issued, 0);
  device.push(status_reply(0x37, CODE_OK, {1}));
  EXPECT_EQ(CheckCardIssued(&issued), DL_CODE_OK);
  EXPECT_EQ(issued, 1);
  EXPECT_EQ(CheckCardIssued(nullptr), DL_CODE_ERROR);
}

// ---- Firmware version -----------------------------------------------------

std::vector<std::uint8_t> firmware_reply() {
  // 129 bytes valued 0x40 plus their index, so byte 1 is 0x41 and byte 128 is 0xC0; byte 0 is
  // overwritten with 0x32, the command's code.
  std::vector<std::uint8_t> reply(129);
  std::iota(reply.begin(), reply.end(), std::uint8_t{0x40});
  reply[0] = 0x32;
  return reply;
}

// Offset 0, length 18 copies reply bytes 1 to 18, leaving out[18] at 0xEE; offset 120, length 8
// copies bytes 121 to 128. The copy is offset by one from the reply, and the read also clears
// CancelRequested.
TEST_F(CardTest, FirmwareVersionCopiesTheWindowAfterByteZero) {
  auto& device = connect_scripted();
  device.push({data_reply(firmware_reply()), data_reply(firmware_reply())});
  CancelRequested.store(1);
  std::vector<std::uint8_t> out(20, 0xEE);
  EXPECT_EQ(GetFirmwareVersion(0, 18, out.data()), DL_CODE_OK);
  const auto reply = firmware_reply();
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 18, reply.begin() + 1));
  EXPECT_EQ(out[18], 0xEE);
  EXPECT_EQ(CancelRequested.load(), 0);
  EXPECT_EQ(GetFirmwareVersion(120, 8, out.data()), DL_CODE_OK);  // the last 8 bytes of the text
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 8, reply.begin() + 121));
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 2u);
  test::expect_frame(requests[0], Frame{0x32, 0, 0x80, 1, 129, 3});
}

// Each window ends past byte 128 of the text or uses a negative value; 0x7FFFFFFF + 0x7FFFFFFF
// would overflow int if summed. All are refused with nothing sent, nothing written and nothing
// logged, as is a null out pointer.
TEST_F(CardTest, FirmwareWindowsOutsideTheTextAreRefusedBeforeSending) {
  auto& device = connect_scripted();
  std::vector<std::uint8_t> out(256, 0xEE);
  struct Window {
    int offset, length;
  };
  for (auto w :
       {Window{0, 129}, Window{120, 9}, Window{-1, 5}, Window{0, -1}, Window{128, 1}, Window{0x7FFFFFFF, 0x7FFFFFFF}})
    EXPECT_EQ(GetFirmwareVersion(w.offset, w.length, out.data()), DL_CODE_ERROR) << w.offset << "+" << w.length;
  EXPECT_EQ(GetFirmwareVersion(0, 4, nullptr), DL_CODE_ERROR);
  EXPECT_TRUE(device.requests().empty());
  EXPECT_EQ(out, std::vector<std::uint8_t>(256, 0xEE));
  EXPECT_TRUE(log_texts().empty());
}

// A failed transfer is logged; a status-sized reply with wrong echo and error status is still
// copied, and out[0] getting CODE_ERROR shows the status byte lands at index 1 of the reply.
TEST_F(CardTest, FirmwareTransferFailureIsLoggedAndTheReplyIsNotChecked) {
  auto& device = connect_scripted();
  std::vector<std::uint8_t> out(4);
  device.push(failed_reply());
  EXPECT_EQ(GetFirmwareVersion(0, 4, out.data()), DL_CODE_ERROR);
  device.push(status_reply(0x99, CODE_ERROR, {7, 7}));  // echo and status are not looked at
  EXPECT_EQ(GetFirmwareVersion(0, 2, out.data()), DL_CODE_OK);
  EXPECT_EQ(out[0], CODE_ERROR);
  EXPECT_EQ(log_texts(), std::vector<std::string>{"GetFirmwareVersion : RecvDataTransaction Fail"});
}

// Offset 1, length 3 copies reply bytes 2 to 4, i.e. 0x42, 0x43, 0x44; a null handle fails.
TEST_F(CardTest, FirmwareWithHandleUsesItsHandle) {
  auto& device = add_device();
  DL_HANDLE handle = nullptr;
  ASSERT_EQ(ObtainHandleFromPath(&handle, device.path().c_str()), DL_CODE_OK);
  device.push(data_reply(firmware_reply()));
  std::vector<std::uint8_t> out(3);
  EXPECT_EQ(GetFirmwareVersionWithHandle(handle, 1, 3, out.data()), DL_CODE_OK);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x42, 0x43, 0x44}));
  EXPECT_EQ(GetFirmwareVersionWithHandle(nullptr, 0, 3, out.data()), DL_CODE_ERROR);
  platform::close_device(handle);
}

}  // namespace
}  // namespace dactyl::link
