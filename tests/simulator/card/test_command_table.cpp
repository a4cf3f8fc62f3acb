// Per (code, stage): what the card answers to single requests on a fresh card.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "card_harness.h"
#include "protocol/commands.h"

namespace dactyl::sim::test {
namespace {

using protocol::CODE_ERROR, protocol::CODE_NOT_MATCH, protocol::CODE_OK, protocol::CODE_UNKNOWN_CMD,
    protocol::CommandBlock, protocol::kAllCommandCodes;

// One row of the parameterised table: a single data-in request and what its reply must look like
// on a fresh card.
struct Case {
  std::string name;
  protocol::CommandBlock command;
  // The number of bytes the host asks for, which may differ from the reply's size: ProductInfo63
  // asks for 65 bytes and must get an 8-byte error block back.
  std::uint32_t length;
  // The exact size `reply.data` must have, whatever `length` was.
  std::size_t reply_length;
  // Only the indices listed here are checked; every other reply byte may hold anything.
  std::map<std::size_t, std::uint8_t> bytes;  // expected reply bytes by index
};

// Each table row becomes its own test, so gtest builds a new fixture, and with it a new card, for
// every row.
class CommandTable : public CardHarness, public ::testing::WithParamInterface<Case> {};

TEST_P(CommandTable, Answers) {
  const auto& c = GetParam();
  auto reply = card_->handle(Request::in(c.command, c.length));
  // `carried_out` false means the card refused the transfer as a whole. That is a different
  // outcome from an answer carrying an error status.
  ASSERT_TRUE(reply.carried_out);
  // This is an ASSERT rather than an EXPECT so a short reply stops the test before the loop below
  // indexes past its end.
  ASSERT_EQ(reply.data.size(), c.reply_length);
  for (auto [index, value] : c.bytes) EXPECT_EQ(reply.data[index], value) << "byte " << index;
}

// Echo at 0, status at 1, result bytes after.
std::map<std::size_t, std::uint8_t> st(std::uint8_t code, std::uint8_t status,
                                       std::map<std::size_t, std::uint8_t> more = {}) {
  // These writes override any entries the caller put at 0 or 1, so callers list only result bytes
  // from index 2 on. For example, `st(0x34, CODE_OK, {{2, 160}})` yields {0: 0x34, 1: CODE_OK, 2:
  // 160}.
  more[0] = code;
  more[1] = status;
  return more;
}

// The final lambda names each test after `Case::name`, so every name must be unique and a valid
// gtest identifier. FirmwareTypeKS and ShortChallenge list their bytes directly because their
// replies put data from byte 1 on, with no status byte at 1. Some rows expect statuses given as
// bare numbers, such as 6 or 15, rather than named codes. Those numbers are only checked here, not
// explained.
INSTANTIATE_TEST_SUITE_P(
    FreshCard, CommandTable,
    ::testing::Values(
        Case{"QuerySize", command(0x34, 0), 8, 8, st(0x34, CODE_OK, {{2, 160}, {3, 160}, {4, 2}})},
        Case{"FirmwareTypeKS", command(0x32, 0, {{3, 0x80}}), 129, 129, {{0, 0x32}, {10, 'K'}, {11, 'S'}, {128, 0}}},
        Case{"CardNotIssued", command(0x37, 0), 8, 8, st(0x37, CODE_OK, {{2, 0}})},
        Case{"EnrollAmountEmpty", command(0x13, 0, {{3, 1}}), 8, 8, st(0x13, CODE_OK, {{2, 0}})},
        Case{"EnrollAmountFinger0", command(0x13, 0, {{3, 0}}), 8, 8, st(0x13, CODE_ERROR)},
        Case{"EnrollAmountFinger6", command(0x13, 0, {{3, 6}}), 8, 8, st(0x13, CODE_ERROR)},
        Case{"EnrollFinger6", command(0x10, 0, {{3, 6}}), 8, 8, st(0x10, CODE_ERROR)},
        Case{"DeleteFinger9", command(0x14, 1, {{3, 9}}), 8, 8, st(0x14, CODE_ERROR)},
        Case{"DeleteAll", command(0x14, 1, {{3, 0xFF}}), 8, 8, st(0x14, CODE_OK)},
        Case{"Vcb", command(0x71, 1), 8, 8, st(0x71, CODE_OK, {{2, 0x20}})},
        Case{"Dac", command(0x48, 1), 8, 8, st(0x48, CODE_OK, {{2, 120}})},
        Case{"IcType", command(0x41, 0), 8, 8, st(0x41, CODE_OK, {{3, 0x55}, {5, 0x02}, {6, 0x01}})},
        Case{"G55", command(0x40, 0), 8, 8, st(0x40, CODE_OK, {{2, 0x55}})},
        Case{"SensorIo", command(0x42, 0), 8, 8, st(0x42, CODE_OK, {{2, 0}})},
        Case{"ModuleIo", command(0x43, 0), 8, 8, st(0x43, CODE_OK, {{2, 0}})},
        Case{"ChipIdRegister", command(0x50, 1, {{3, 0x00}}), 8, 8, st(0x50, CODE_OK, {{2, 0x55}})},
        Case{"RegisterBank4", command(0x50, 1, {{3, 0x00}, {6, 4}}), 8, 8, st(0x50, CODE_ERROR)},
        Case{"ReadOnlyRegister", command(0x51, 1, {{3, 0x00}, {4, 1}}), 8, 8, st(0x51, CODE_ERROR)},
        Case{"VendorCodeShort", command(0x60, 0, {{3, 0}}), 8, 8, st(0x60, CODE_OK, {{2, 0x12}, {3, 0x34}})},
        Case{"VendorCodeLong", command(0x60, 0, {{3, 0x80}}), 10, 10,
             st(0x60, CODE_OK, {{2, 0x12}, {3, 0x34}, {9, 0}})},
        Case{"VendorCodeUnknownOperation", command(0x60, 0, {{3, 0x42}}), 8, 8, st(0x60, CODE_UNKNOWN_CMD)},
        Case{"VerifyPeriod", command(0x69, 0), 10, 10, st(0x69, CODE_OK, {{2, 100}, {3, 0}, {6, 200}, {7, 0}})},
        Case{"ProductInfo62", command(0x68, 0, {{4, 62}}), 64, 64, st(0x68, CODE_OK, {{2, 0x34}, {3, 0x12}, {63, 10}})},
        Case{"ProductInfo63", command(0x68, 0, {{4, 63}}), 65, 8, st(0x68, CODE_ERROR)},
        Case{"FlashErased", command(0x66, 0, {{4, 16}}), 18, 18, st(0x66, CODE_OK, {{2, 0xFF}, {17, 0xFF}})},
        Case{"CtModule", command(0x63, 0, {{3, 8}}), 8, 8, st(0x63, CODE_OK, {{2, 1}})},
        Case{"CurrentDataNeedsSensing", command(0x45, 0), 8, 8, st(0x45, CODE_ERROR)},
        Case{"CalibrationImageSelector2", command(0x47, 0, {{3, 2}}), 8, 8, st(0x47, CODE_ERROR)},
        Case{"CalibrationTargetTooLow", command(0x46, 1, {{3, 20}}), 8, 8, st(0x46, 6, {{2, 1}})},
        Case{"CalibrationTarget100", command(0x46, 1, {{3, 100}}), 8, 8,
             st(0x46, CODE_OK, {{4, 100}, {5, 0}, {6, 120}})},
        Case{"WoeStatusIdle", command(0x4C, 0), 8, 8, st(0x4C, CODE_OK, {{2, 0}, {3, 0}, {4, 0}})},
        Case{"FingerStatusNoFinger", command(0x70, 0), 8, 8, st(0x70, 15)},
        Case{"EnrollCheckWithoutRequest", command(0x11, 0), 8, 8, st(0x11, CODE_ERROR)},
        Case{"VerifyPollWithoutRequest", command(0x20, 1, {{3, 1}}), 8, 8, st(0x20, CODE_ERROR)},
        Case{"IdentifyCheckWithoutRequest", command(0x35, 0), 8, 8, st(0x35, CODE_ERROR)},
        Case{"UploadConfirmWithoutUpload", command(0x3B, 2, {{3, 1}}), 8, 8, st(0x3B, CODE_ERROR)},
        Case{"UploadNotWanted", command(0x3B, 0, {{3, 0}}), 8, 8, st(0x3B, CODE_NOT_MATCH)},
        Case{"BondingResultWithoutStart", command(0x54, 1), 8, 8, st(0x54, CODE_ERROR)},
        Case{"SecureVerdictWithoutResponse", command(0x62, 1), 8, 8, st(0x62, CODE_ERROR)},
        Case{"ShortChallenge", command(0x61, 0, {{3, 8}}), 9, 9, {{0, 0x61}, {8, 0}}},
        Case{"UnknownCode15", command(0x15, 0), 8, 8, st(0x15, CODE_UNKNOWN_CMD)},
        Case{"UnknownCodeFF", command(0xFF, 1), 8, 8, st(0xFF, CODE_UNKNOWN_CMD)},
        Case{"UnknownStage2", command(0x34, 2), 8, 8, st(0x34, CODE_UNKNOWN_CMD)},
        Case{"UnknownStage7", command(0x34, 7), 8, 8, st(0x34, CODE_UNKNOWN_CMD)},
        Case{"ImageStatusStage0IsUnknown", command(0x12, 0), 8, 8, st(0x12, CODE_UNKNOWN_CMD)}),
    [](const auto& info) { return info.param.name; });

// Whether any request of a code reaches a handler: some stage, in or out,
// answers something other than "unknown command" or a failed transfer. The
// card takes only well-formed requests, so the probe tries the shapes of the
// table: the values byte 3 is fixed to, and the lengths of its transfers (a
// block read of 0 bytes, a status block, the longer replies, one picture).
bool answered(CardModel& card, std::uint8_t code, std::uint32_t picture) {
  // Only stages 0, 1 and 2 are tried, the stages the table's known requests use. A code that
  // answered only at a higher stage would count as not answered.
  for (std::uint8_t stage = 0; stage < 3; ++stage)
    for (std::uint8_t byte3 : {0x00, 0x08, 0x20, 0x80}) {
      // `picture` comes from the caller, so the probe matches the image size of whatever
      // configuration the harness started.
      for (std::uint32_t length : {2u, 8u, 10u, 34u, 129u, picture}) {
        // Every probe goes to the same card, so a probe can change what later probes see. The test
        // restarts the card before each table code for this reason.
        auto in = card.handle(Request::in(command(code, stage, {{3, byte3}}), length));
        // Any carried-out reply counts as answered, except exactly the two bytes {code,
        // CODE_UNKNOWN_CMD} at its head. A carried-out reply shorter than 2 bytes therefore also
        // counts as answered.
        if (in.carried_out && !(in.data.size() >= 2 && in.data[0] == code && in.data[1] == CODE_UNKNOWN_CMD))
          return true;
      }
      // A data-out request counts as soon as the card takes it, since the card refuses data-out to
      // an unknown code (see RefusesMalformedRequests).
      auto out = card.handle(Request::out(command(code, stage, {{3, byte3}}), std::vector<std::uint8_t>(32, 0)));
      if (out.carried_out) return true;
    }
  // Reached only after all 3 × 4 × 6 = 72 data-in probes and 12 data-out probes were refused or
  // answered "unknown command".
  return false;
}

TEST_F(CardHarness, AnswersEveryCodeOfTheTableAndNoOther) {
  // The `{}` zero-fills the array, so every code starts as not in the table.
  std::array<bool, 256> in_table{};
  for (auto code : kAllCommandCodes) in_table[code] = true;
  const auto picture = static_cast<std::uint32_t>(config_.image_bytes());
  // The loop counter is an `int` because a `std::uint8_t` counter would wrap from 255 to 0 and
  // never end. It is narrowed only when passed to the probe.
  for (int code = 0; code < 256; ++code) {
    if (in_table[code]) start();  // a command may change what the next one sees; unknown ones change nothing
    EXPECT_EQ(answered(*card_, static_cast<std::uint8_t>(code), picture), in_table[code]) << "code " << code;
  }
}

TEST_F(CardHarness, RefusesMalformedRequests) {
  auto not_vendor = command(0x34, 0);
  auto raw = not_vendor.bytes();
  // Changing byte 0 of an otherwise valid QuerySize block must make the card reject the transfer
  // itself, not answer "unknown command".
  raw[0] = 0x12;
  EXPECT_FALSE(card_->handle(Request::in(CommandBlock::from_bytes(raw.data()), 8)).carried_out);
  // Data sent to a status-only request, and a status asked of a data-out stage.
  EXPECT_FALSE(send(0x34, 0, {}, {1, 2, 3}).carried_out);
  EXPECT_FALSE(ask(0x62, 0, {}, 8).carried_out);
  // A data-out to an unknown code.
  EXPECT_FALSE(send(0x15, 0, {}, {1}).carried_out);
  // Nothing is ever longer than the host asked for.
  EXPECT_EQ(ask(0x32, 0, {{3, 0x80}}, 0).data.size(), 0u);
}

}  // namespace
}  // namespace dactyl::sim::test
