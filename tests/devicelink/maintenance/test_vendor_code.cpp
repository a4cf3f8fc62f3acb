// Vendor code operations, WriteVendorCode and the CT module query: command
// blocks, the vendor result mapping and the codes read back.
#include "maintenance_test.h"

namespace dactyl::test {
namespace {

using protocol::CODE_BUSY;
using protocol::CODE_CANCELING;
using protocol::CODE_ERROR;
using protocol::CODE_OK;
using protocol::CODE_UNKNOWN_CMD;

// Read cases write into their own variables so that the write cases' codes stay as given.
std::uint16_t short_code = 0x1234;
// Targets for the read cases; the parameterised tests check only the request sent and the result
// returned, so what lands in these is never examined.
std::uint16_t short_read;
unsigned char long_code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
unsigned char long_read[8];
unsigned char module_byte;

// Each case pairs a call with the block it must send. A short write puts the 16-bit code high byte
// first (0x1234 becomes 0x12, 0x34) and then its third argument, 7. Subcodes 0 and 5 send only the
// subcode, with no code or 7. The trailing numbers fill the time-out and length fields compared in
// PollsWhileBusy, and the long forms give a length of 10, as WriteVendorCodeSendsTheLongWrite also
// expects.
std::vector<CommandCase> vendor_cases() {
  return {
      {"ShortRead", [](DL_HANDLE) { return VendorCodeOperation(0, &short_read, 9); }, block({0xE0, 0x60, 0, 0}), 3},
      {"ShortWrite", [](DL_HANDLE) { return VendorCodeOperation(1, &short_code, 7); },
       block({0xE0, 0x60, 0, 1, 0x12, 0x34, 7}), 3},
      {"ShortOther", [](DL_HANDLE) { return VendorCodeOperation(5, nullptr, 7); }, block({0xE0, 0x60, 0, 5}), 3},
      {"ShortWriteWithHandle", [](DL_HANDLE h) { return VendorCodeOperationWithHandle(h, 1, &short_code, 7); },
       block({0xE0, 0x60, 0, 1, 0x12, 0x34, 7}), 3},
      {"LongRead", [](DL_HANDLE) { return VendorCodeOperationEx(0x80, long_read); }, block({0xE0, 0x60, 0, 0x80}), 3,
       10},
      {"LongWrite", [](DL_HANDLE) { return VendorCodeOperationEx(0x81, long_code); },
       block({0xE0, 0x60, 0, 0x81, 1, 2, 3, 4, 5, 6, 7, 8}), 3, 10},
      {"LongWriteWithHandle", [](DL_HANDLE h) { return VendorCodeOperationWithHandleEx(h, 0x81, long_code); },
       block({0xE0, 0x60, 0, 0x81, 1, 2, 3, 4, 5, 6, 7, 8}), 3, 10},
      {"CheckCTModule", [](DL_HANDLE) { return CheckCTModule(&module_byte); }, block({0xE0, 0x63, 0, 8}), 3},
  };
}

class VendorCommand : public MaintenanceTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(VendorCommand, PollsWhileBusyWithItsCommandBlock) {
  const auto& c = GetParam();
  // The first reply answers CODE_BUSY and the second CODE_OK, so a passing call must poll exactly
  // once more with the same block.
  device().push({status_reply(c.command[1], CODE_BUSY), status_reply(c.command[1], CODE_OK)});
  EXPECT_EQ(c.call(handle()), DL_CODE_OK);
  const auto requests = device().requests();
  ASSERT_EQ(requests.size(), 2u);
  // The repeated request follows the first by exactly 100 ms, the wait between polls after a busy
  // reply.
  EXPECT_EQ(requests[1].time_ms - requests[0].time_ms, 100u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.command, c.command);
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.length, c.length);
    EXPECT_EQ(r.timeout_seconds, c.timeout_seconds);
  }
}

TEST_P(VendorCommand, MapsUnknownCommandToSixAndPassesOtherStatusesOn) {
  const std::uint8_t code = GetParam().command[1];
  // Status-to-result pairs: CODE_UNKNOWN_CMD becomes 6, CODE_CANCELING 8 and CODE_ERROR 2, while
  // the raw statuses 6, 4 and 0 come back unchanged.
  const std::pair<std::uint8_t, int> outcomes[] = {{CODE_UNKNOWN_CMD, 6}, {6, 6}, {CODE_CANCELING, 8},
                                                   {CODE_ERROR, 2},       {4, 4}, {0, 0}};
  for (auto [status, result] : outcomes) {
    device().push(status_reply(code, status));
    EXPECT_EQ(GetParam().call(handle()), result) << "status " << int(status);
  }
  // An OK reply that echoes 0x61 instead of the case's own command byte (0x60 or 0x63) is rejected
  // as DL_CODE_ERROR.
  device().push(status_reply(0x61, CODE_OK));
  EXPECT_EQ(GetParam().call(handle()), DL_CODE_ERROR) << "wrong echo";
  device().push(failed_reply());
  EXPECT_EQ(GetParam().call(handle()), DL_CODE_ERROR) << "failed transfer";
  // None of these outcomes, the errors included, writes a log line.
  EXPECT_TRUE(log_texts().empty());
}

// case_name turns each case's name into the test's suffix, e.g.
// Exports/VendorCommand.PollsWhileBusyWithItsCommandBlock/ShortRead.
INSTANTIATE_TEST_SUITE_P(Exports, VendorCommand, ::testing::ValuesIn(vendor_cases()), case_name);

class VendorCode : public MaintenanceTest {};

TEST_F(VendorCode, ShortReadTakesTheCodeBigEndian) {
  // The reply's two data bytes become the code with the first as the high byte: 0x12, 0x34 gives
  // 0x1234.
  device().push(status_reply(0x60, CODE_OK, {0x12, 0x34}));
  std::uint16_t code = 0;
  EXPECT_EQ(VendorCodeOperation(0, &code, 0), DL_CODE_OK);
  EXPECT_EQ(code, 0x1234);
  device().push(status_reply(0x60, CODE_OK, {0xAB, 0xCD}));
  EXPECT_EQ(VendorCodeOperationWithHandle(handle(), 1, &code, 0), DL_CODE_OK);
  EXPECT_EQ(code, 0x1234);  // a write reads nothing back
}

TEST_F(VendorCode, LongReadTakesEightBytesFromTheTenByteReply) {
  // Ten reply bytes: the echoed 0x60, the status, then the eight code bytes, copied in order.
  device().push(data_reply({0x60, CODE_OK, 9, 8, 7, 6, 5, 4, 3, 2}));
  unsigned char code[8] = {};
  EXPECT_EQ(VendorCodeOperationWithHandleEx(handle(), 0x80, code), DL_CODE_OK);
  EXPECT_EQ(std::vector<unsigned char>(code, code + 8), (std::vector<unsigned char>{9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST_F(VendorCode, OperationsClearTheCancelFlagButTheCtQueryDoesNot) {
  std::uint16_t code = 0;
  // The flag is raised before each call; VendorCodeOperation drops it back to 0, while
  // CheckCTModule leaves it at 1.
  link::CancelRequested.store(1);
  EXPECT_EQ(VendorCodeOperation(0, &code, 0), DL_CODE_OK);
  EXPECT_EQ(link::CancelRequested.load(), 0);
  link::CancelRequested.store(1);
  device().push(status_reply(0x63, CODE_OK, {0x5C}));
  unsigned char module = 0;
  EXPECT_EQ(CheckCTModule(&module), DL_CODE_OK);
  EXPECT_EQ(module, 0x5C);
  EXPECT_EQ(link::CancelRequested.load(), 1);
}

TEST_F(VendorCode, NullPointersWhereTheCodeIsUsedFail) {
  // A null pointer fails only where the code is read or written: ShortOther passes nullptr with
  // subcode 5 and still sends its block.
  EXPECT_EQ(VendorCodeOperation(0, nullptr, 0), DL_CODE_ERROR);
  EXPECT_EQ(VendorCodeOperationWithHandle(handle(), 1, nullptr, 0), DL_CODE_ERROR);
  EXPECT_EQ(VendorCodeOperationEx(0x80, nullptr), DL_CODE_ERROR);
  EXPECT_EQ(VendorCodeOperationWithHandleEx(handle(), 0x81, nullptr), DL_CODE_ERROR);
  EXPECT_EQ(CheckCTModule(nullptr), DL_CODE_ERROR);
  EXPECT_TRUE(device().requests().empty());
}

TEST_F(VendorCode, WriteVendorCodeChecksItsArgumentsFirst) {
  const unsigned char code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Lengths of 0, 9 and -1 give -1, and a null code with a valid length gives -2; no case sends a
  // request.
  EXPECT_EQ(WriteVendorCode(code, 0), -1);
  EXPECT_EQ(WriteVendorCode(code, 9), -1);
  EXPECT_EQ(WriteVendorCode(code, -1), -1);
  EXPECT_EQ(WriteVendorCode(nullptr, 8), -2);
  EXPECT_TRUE(device().requests().empty());
}

TEST_F(VendorCode, WriteVendorCodeSendsTheLongWrite) {
  const unsigned char code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  device().push(status_reply(0x60, CODE_OK));
  EXPECT_EQ(WriteVendorCode(code, 8), 0);
  device().push(status_reply(0x60, CODE_ERROR));
  // CODE_ERROR and CODE_UNKNOWN_CMD both give -3, unlike the 2 and 6 the operations return.
  EXPECT_EQ(WriteVendorCode(code, 8), -3);
  device().push(status_reply(0x60, CODE_UNKNOWN_CMD));
  EXPECT_EQ(WriteVendorCode(code, 8), -3);
  const auto requests = device().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].command, block({0xE0, 0x60, 0, 0x81, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(requests[0].length, 10u);
}

TEST_F(VendorCode, WriteVendorCodeNeverReadsPastTheGivenLength) {
  const unsigned char code[3] = {0xA1, 0xA2, 0xA3};
  device().push(status_reply(0x60, CODE_OK));
  EXPECT_EQ(WriteVendorCode(code, 3), 0);
  ASSERT_EQ(device().requests().size(), 1u);
  // A three-byte code fills the first three code bytes and the remaining five are sent as zeros.
  EXPECT_EQ(device().requests()[0].command, block({0xE0, 0x60, 0, 0x81, 0xA1, 0xA2, 0xA3, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace dactyl::test
