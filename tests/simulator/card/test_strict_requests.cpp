// The card takes only requests shaped as the command table says: the
// direction, the transfer length, the bytes of the command block and the
// host's time-out. A wrong one is refused as a reader would refuse it, and
// reported; maintenance commands answer busy for the configured time first.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "card_harness.h"
#include "protocol/commands.h"

namespace dactyl::sim::test {
namespace {

using protocol::CMD_ACF_BONDING_IO_CHECK, protocol::CMD_AUTO_TEST, protocol::CMD_CANCEL, protocol::CMD_CHECK_CT_MODULE,
    protocol::CMD_CONFIRM_SECURE_VENDOR_CODE, protocol::CMD_DELETE_FINGER, protocol::CMD_DO_CALIBRATION,
    protocol::CMD_ENROLL_REQUEST, protocol::CMD_ENTER_TEST_MODE, protocol::CMD_FINGER_STATUS,
    protocol::CMD_FLASH_OPERATION, protocol::CMD_GET_BUFFER_IMAGE, protocol::CMD_GET_FIRMWARE_VERSION,
    protocol::CMD_GET_IC_TYPE, protocol::CMD_GET_IDENTIFY_IMAGE, protocol::CMD_GET_RAW_IMAGE,
    protocol::CMD_GET_SECURE_VENDOR_CODE, protocol::CMD_ISSUE_CARD, protocol::CMD_OUTPUT_BASE_IMAGE,
    protocol::CMD_OUTPUT_DAC, protocol::CMD_PRODUCT_INFO, protocol::CMD_QUERY_SIZE, protocol::CMD_READ_REGISTER,
    protocol::CMD_SET_VCB, protocol::CMD_UPDATE_BASE_IMAGE, protocol::CMD_VENDOR_CODE, protocol::CMD_WRITE_REGISTER,
    protocol::CODE_BUSY, protocol::CODE_ERROR, protocol::CODE_OK, protocol::CODE_UNKNOWN_CMD, protocol::CommandBlock;

// Bytes in one picture: 160 × 160 × 2 = 51200, which is the length the PictureOneByteShort row
// expects in its refusal line.
constexpr std::uint32_t kPicture = 160 * 160 * 2;

// Accepted means the transfer runs and moves the full length. Failed means the transfer itself is
// not carried out. UnknownCommand means it is carried out but answers an 8-byte status naming
// CODE_UNKNOWN_CMD.
enum class Outcome { Accepted, Failed, UnknownCommand };

struct Case {
  std::string name;
  protocol::CommandBlock command;
  Direction direction;
  // For data from the card this is the buffer size asked for; for data to the card it is the
  // number of zero bytes sent.
  std::uint32_t length;
  // Seconds, as the refusal lines show ("time-out 10 s" for a value of 10).
  std::uint32_t timeout;
  Outcome outcome;
  // Only read for Failed and UnknownCommand rows, each of which must log exactly one refusal
  // containing this text; Accepted rows return before it is searched.
  std::string reported = "";  // a part of the report line (refused requests)
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each row runs on a fresh harness, so refusals_ starts empty and the checks below see only this
// row's request.
class StrictRequests : public CardHarness, public ::testing::WithParamInterface<Case> {};

TEST_P(StrictRequests, AreAnsweredAsTheTableSays) {
  const auto& c = GetParam();
  // The direction picks the request form: an in request asks for length bytes, an out request
  // sends length zero bytes.
  const Request request = c.direction == Direction::FromDevice
                              ? Request::in(c.command, c.length, c.timeout)
                              : Request::out(c.command, std::vector<std::uint8_t>(c.length, 0), c.timeout);
  const auto reply = card_->handle(request);
  switch (c.outcome) {
    case Outcome::Accepted:
      EXPECT_TRUE(reply.carried_out);
      // An accepted in request returns exactly the length asked for; an out request returns
      // nothing.
      EXPECT_EQ(reply.data.size(), c.direction == Direction::FromDevice ? c.length : 0u);
      EXPECT_EQ(refusals_, std::vector<std::string>{});
      // Returns early so the single-refusal check below applies only to refused rows.
      return;
    case Outcome::Failed:
      EXPECT_FALSE(reply.carried_out);
      EXPECT_TRUE(reply.data.empty());
      break;
    case Outcome::UnknownCommand:
      // ASSERT rather than EXPECT, because the indexing below would run past a short reply.
      ASSERT_TRUE(reply.carried_out);
      // The refusal comes back as an ordinary 8-byte status: byte 0 echoes the command code and
      // byte 1 carries the status.
      ASSERT_EQ(reply.data.size(), 8u);
      EXPECT_EQ(reply.data[0], c.command.code());
      EXPECT_EQ(reply.data[1], CODE_UNKNOWN_CMD);
      break;
  }
  // Both kinds of refusal must leave exactly one report line, and the row's text must appear
  // somewhere inside it. The whole line is printed when the text is missing.
  ASSERT_EQ(refusals_.size(), 1u);
  EXPECT_NE(refusals_[0].find(c.reported), std::string::npos) << refusals_[0];
}

// Params are {byte index, value} pairs written into the command block. For example, {{3, 0x80}}
// sets byte 3, which the refusal line then names as "byte 3 of the command block".
CommandBlock block(std::uint8_t code, std::uint8_t stage, Params params = {}) { return command(code, stage, params); }

// Short names so the table rows stay on one line.
constexpr auto In = Direction::FromDevice;
constexpr auto Out = Direction::ToDevice;
using enum Outcome;

// Each row becomes its own test, named by Case::name through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    Table, StrictRequests,
    ::testing::Values(
        // Well-formed requests, including the lengths and time-outs a caller may choose between.
        Case{"SizeQuery", block(CMD_QUERY_SIZE, 0), In, 8, 3, Accepted},
        Case{"FirmwareVersion", block(CMD_GET_FIRMWARE_VERSION, 0, {{3, 0x80}}), In, 129, 3, Accepted},
        Case{"ProductInfoRead62", block(CMD_PRODUCT_INFO, 0, {{4, 62}}), In, 64, 3, Accepted},
        Case{"FlashWrite3", block(CMD_FLASH_OPERATION, 0, {{3, 1}, {4, 3}}), Out, 3, 3, Accepted},
        Case{"VendorCodeLongForm", block(CMD_VENDOR_CODE, 0, {{3, 0x80}}), In, 10, 3, Accepted},
        Case{"FingerStatusAt10s", block(CMD_FINGER_STATUS, 0), In, 8, 10, Accepted},
        Case{"FingerStatusAt15s", block(CMD_FINGER_STATUS, 0), In, 8, 15, Accepted},
        Case{"RawImage", block(CMD_GET_RAW_IMAGE, 1), In, kPicture, 10, Accepted},
        Case{"BufferImageOfTheCallersSize", block(CMD_GET_BUFFER_IMAGE, 1), In, 100, 10, Accepted},
        Case{"ShortChallenge8", block(CMD_GET_SECURE_VENDOR_CODE, 0, {{3, 8}}), In, 8, 3, Accepted},
        Case{"ShortChallenge9", block(CMD_GET_SECURE_VENDOR_CODE, 0, {{3, 8}}), In, 9, 3, Accepted},
        Case{"RegisterWrite", block(CMD_WRITE_REGISTER, 1, {{3, 0x12}, {4, 0x34}, {5, 1}, {6, 2}}), In, 8, 10,
             Accepted},
        // Wrong transfer length: the transfer fails.
        Case{"StatusOf4Bytes", block(CMD_QUERY_SIZE, 0), In, 4, 3, Failed, "transfer length 4, the command takes 8"},
        Case{"ProductInfoRead62Into62", block(CMD_PRODUCT_INFO, 0, {{4, 62}}), In, 62, 3, Failed, "takes 64"},
        Case{"FirmwareVersion128", block(CMD_GET_FIRMWARE_VERSION, 0, {{3, 0x80}}), In, 128, 3, Failed, "takes 129"},
        Case{"PictureOneByteShort", block(CMD_GET_RAW_IMAGE, 1), In, kPicture - 1, 10, Failed, "takes 51200"},
        Case{"VendorCode9", block(CMD_VENDOR_CODE, 0), In, 9, 3, Failed, "takes 8 or 10"},
        Case{"LongChallengeShort", block(CMD_GET_SECURE_VENDOR_CODE, 0, {{3, 32}}), In, 32, 3, Failed, "takes 34"},
        Case{"FlashWriteLongerThanSaid", block(CMD_FLASH_OPERATION, 0, {{3, 1}, {4, 3}}), Out, 4, 3, Failed, "takes 3"},
        // A wrong fixed byte: data in gets CODE_UNKNOWN_CMD, data out fails.
        Case{"SizeQueryByte5", block(CMD_QUERY_SIZE, 0, {{5, 1}}), In, 8, 3, UnknownCommand, "byte 5"},
        Case{"FirmwareVersionByte3", block(CMD_GET_FIRMWARE_VERSION, 0, {{3, 0x20}}), In, 129, 3, UnknownCommand,
             "byte 3 of the command block is 0x20, the command takes 0x80"},
        Case{"CtModuleByte3", block(CMD_CHECK_CT_MODULE, 0), In, 8, 3, UnknownCommand, "takes 0x08"},
        Case{"DeleteFingerByte4", block(CMD_DELETE_FINGER, 1, {{3, 1}, {4, 1}}), In, 8, 10, UnknownCommand, "byte 4"},
        Case{"LastByte", block(CMD_CANCEL, 0, {{15, 0x80}}), In, 8, 10, UnknownCommand, "byte 15"},
        Case{"ProductInfoWriteByte6", block(CMD_PRODUCT_INFO, 0, {{3, 1}, {4, 62}, {6, 1}}), Out, 62, 3, Failed,
             "byte 6"},
        // Wrong direction: the transfer fails.
        Case{"SizeQueryOut", block(CMD_QUERY_SIZE, 0), Out, 8, 3, Failed, "takes data from the card"},
        Case{"SecureResponseIn", block(CMD_CONFIRM_SECURE_VENDOR_CODE, 0), In, 32, 3, Failed, "takes data to the card"},
        // Wrong time-out: the transfer fails.
        Case{"SizeQueryAt10s", block(CMD_QUERY_SIZE, 0), In, 8, 10, Failed, "time-out 10 s, the command takes 3 s"},
        Case{"EnrollAt10s", block(CMD_ENROLL_REQUEST, 0, {{3, 1}}), In, 8, 10, Failed, "takes 15 s"},
        Case{"SelfTestAt10s", block(CMD_AUTO_TEST, 1), In, 8, 10, Failed, "takes 5 s"},
        Case{"IdentifyImageAt10s", block(CMD_GET_IDENTIFY_IMAGE, 1), In, kPicture, 10, Failed, "takes 3 s"},
        Case{"FingerStatusAt3s", block(CMD_FINGER_STATUS, 0), In, 8, 3, Failed, "takes 10 or 15 s"},
        Case{"ProductInfoWriteAt0s", block(CMD_PRODUCT_INFO, 0, {{3, 1}, {4, 3}}), Out, 3, 0, Failed, "time-out 0 s"}),
    [](const auto& info) { return info.param.name; });

using Refused = CardHarness;

// Refused requests must leave no trace in the card's state: neither the card-issue flag nor the
// stored version may change.
TEST_F(Refused, ARefusedRequestDoesNotRun) {
  // The card-issue command takes another time-out, so this transfer is refused outright.
  EXPECT_FALSE(card_->handle(Request::in(command(CMD_ISSUE_CARD, 0), 8, 10)).carried_out);  // wrong time-out
  // 0xFF in byte 3 with byte 5 set is refused as unknown, although the transfer itself is carried
  // out.
  auto deleted = card_->handle(Request::in(command(CMD_DELETE_FINGER, 1, {{3, 0xFF}, {5, 1}}), 8, 10));
  EXPECT_EQ(deleted.data.at(1), CODE_UNKNOWN_CMD);  // a stray byte
  EXPECT_FALSE(card_->snapshot().issued);
  // Stays 0, so even a deletion that would remove nothing was not carried out.
  EXPECT_EQ(card_->stored_version(), 0u);  // nothing was written, not even an empty deletion
  // One report line for each of the two refused requests.
  EXPECT_EQ(refusals_.size(), 2u);
}

// The first write declares and sends 2 bytes and is taken. The second declares 2 but sends 3, so
// it is refused. The status stage (stage 1) for the same write then answers CODE_ERROR instead of
// success.
TEST_F(Refused, ARefusedWriteEndsIt) {
  // A write taken, then one refused: its status request reports the refused one.
  ASSERT_TRUE(card_->handle(Request::out(command(CMD_FLASH_OPERATION, 0, {{3, 1}, {4, 2}}), {1, 2}, 3)).carried_out);
  ASSERT_FALSE(
      card_->handle(Request::out(command(CMD_FLASH_OPERATION, 0, {{3, 1}, {4, 2}}), {1, 2, 3}, 3)).carried_out);
  EXPECT_EQ(status(CMD_FLASH_OPERATION, 1, {{3, 1}, {4, 2}}), CODE_ERROR);
}

// Maintenance commands keep the card busy for the configured time.
struct Maintenance {
  std::string name;
  protocol::CommandBlock command;
  std::uint32_t length;
  // Whether the first answer is CODE_BUSY. Rows set to false must answer something other than busy
  // on their very first request.
  bool busy_first;
};

// Names the failing case in gtest's output instead of printing the struct.
void PrintTo(const Maintenance& m, std::ostream* os) { *os << m.name; }

class MaintenanceBusy : public CardHarness, public ::testing::WithParamInterface<Maintenance> {
 protected:
  // Short enough that the test advances only the harness clock, never real time.
  static constexpr std::uint32_t kBusyMs = 250;
  // Restarts the harness with the shorter busy time before any request reaches the card.
  void SetUp() override {
    CardConfig config;
    config.timing.maintenance_busy_ms = kBusyMs;
    start(config);
  }
  // Returns the status byte of the reply. It falls back to 0 when the reply is shorter than 2
  // bytes, so a failed EXPECT does not also index out of range.
  std::uint8_t answer() {
    auto reply = card_->handle(Request::in(GetParam().command, GetParam().length));
    EXPECT_TRUE(reply.carried_out);
    EXPECT_GE(reply.data.size(), 2u);
    return reply.data.size() >= 2 ? reply.data[1] : 0;
  }
};

// Trace with 250 ms: busy at 0, still busy at 249, CODE_OK at exactly 250. The request after that
// counts as a new command and starts another wait.
TEST_P(MaintenanceBusy, AnswersBusyForTheConfiguredTimeThenAnswers) {
  if (!GetParam().busy_first) {
    EXPECT_NE(answer(), CODE_BUSY);
    return;
  }
  EXPECT_EQ(answer(), CODE_BUSY);
  // One millisecond short of the configured time must still be busy.
  time_.advance(kBusyMs - 1);
  EXPECT_EQ(answer(), CODE_BUSY);
  // Reaching the full 250 ms ends the wait exactly at the boundary.
  time_.advance(1);
  EXPECT_EQ(answer(), CODE_OK);
  // The next request is another command: busy again.
  EXPECT_EQ(answer(), CODE_BUSY);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MaintenanceBusy,
    ::testing::Values(Maintenance{"VendorCode", command(CMD_VENDOR_CODE, 0), 8, true},
                      Maintenance{"VendorCodeLongForm", command(CMD_VENDOR_CODE, 0, {{3, 0x80}}), 10, true},
                      Maintenance{"CtModule", command(CMD_CHECK_CT_MODULE, 0, {{3, 8}}), 8, true},
                      Maintenance{"ReadRegister", command(CMD_READ_REGISTER, 1, {{3, 0x10}}), 8, true},
                      Maintenance{"WriteRegister", command(CMD_WRITE_REGISTER, 1, {{3, 0x10}, {4, 1}}), 8, true},
                      Maintenance{"EnterTestMode", command(CMD_ENTER_TEST_MODE, 0), 8, true},
                      Maintenance{"IcType", command(CMD_GET_IC_TYPE, 0), 8, true},
                      Maintenance{"SetVcb", command(CMD_SET_VCB, 1, {{3, 0x20}}), 8, true},
                      Maintenance{"Calibration", command(CMD_DO_CALIBRATION, 1, {{3, 100}}), 8, true},
                      Maintenance{"Dac", command(CMD_OUTPUT_DAC, 1), 8, true},
                      Maintenance{"BaseImageStatus", command(CMD_OUTPUT_BASE_IMAGE, 0), 8, true},
                      Maintenance{"UpdateBaseImage", command(CMD_UPDATE_BASE_IMAGE, 0), 8, true},
                      // Requests the host sends once, without waiting out a busy answer.
                      Maintenance{"Challenge", command(CMD_GET_SECURE_VENDOR_CODE, 0, {{3, 32}}), 34, false},
                      Maintenance{"ProductInfo", command(CMD_PRODUCT_INFO, 0, {{4, 62}}), 64, false},
                      Maintenance{"BondingCheckStart", command(CMD_ACF_BONDING_IO_CHECK, 0), 8, false},
                      Maintenance{"SizeQuery", command(CMD_QUERY_SIZE, 0), 8, false}),
    [](const auto& info) { return info.param.name; });

// With a 150 ms wait, switching from register 0x10 to 0x11 at 100 ms restarts the clock. The same
// register is then still busy at 200 ms (100 ms into its wait) and answers at 250 ms (150 ms into
// it).
TEST_F(CardHarness, AnotherMaintenanceCommandStartsItsOwnWait) {
  CardConfig config;
  config.timing.maintenance_busy_ms = 150;
  start(config);
  EXPECT_EQ(status(CMD_READ_REGISTER, 1, {{3, 0x10}}), CODE_BUSY);
  time_.advance(100);
  EXPECT_EQ(status(CMD_READ_REGISTER, 1, {{3, 0x11}}), CODE_BUSY);  // another register: a new wait
  time_.advance(100);
  EXPECT_EQ(status(CMD_READ_REGISTER, 1, {{3, 0x11}}), CODE_BUSY);
  time_.advance(50);
  // ask returns the whole reply, so byte 2 can be checked beside the status in byte 1.
  auto reply = ask(CMD_READ_REGISTER, 1, {{3, 0x11}});
  EXPECT_EQ(reply.data[1], CODE_OK);
  EXPECT_EQ(reply.data[2], 4);
}

}  // namespace
}  // namespace dactyl::sim::test
