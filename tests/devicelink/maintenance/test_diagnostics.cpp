// Test mode and sensor diagnostics: command blocks, the two result mappings,
// the outputs taken from replies and the ACF bonding check's two phases.
#include "maintenance_test.h"

namespace dactyl::test {
namespace {

using protocol::CODE_BUSY;
using protocol::CODE_CANCELING;
using protocol::CODE_ERROR;
using protocol::CODE_OK;
using protocol::CODE_UNKNOWN_CMD;

// The status mapping each command follows. For group A, every non-OK final status becomes 2; group
// B returns the reader's status unchanged.
enum class Group { A, B };

// ok_result is what the export returns after a CODE_OK reply: 1 by default and 5 for the GetICtype
// pair.
struct DiagnosticCase {
  CommandCase command;
  Group group;
  int ok_result = 1;
};

// Namespace-scope outputs the capture-less case lambdas can point at. five is sized for the five
// bytes GetCurrentData copies.
std::uint8_t out1, out2, out3;
std::uint16_t word1, word2;
std::uint8_t five[5];

// Most blocks carry only the command byte. GetVCB, SetVCB, smartcard_auto_test and ExitWOE set
// byte 2 to 1, and SetVCB also puts its argument 0x20 in byte 3. smartcard_auto_test alone uses a
// 5-second timeout.
std::vector<DiagnosticCase> diagnostic_cases() {
  return {
      {{"EnterTestMode", [](DL_HANDLE) { return EnterTestMode(); }, block({0xE0, 0x4D, 0}), 10}, Group::A},
      {{"SE_Test", [](DL_HANDLE) { return SE_Test(); }, block({0xE0, 0x4D, 0}), 10}, Group::A},
      {{"EnterTestModeWithHandle", [](DL_HANDLE h) { return EnterTestModeWithHandle(h); }, block({0xE0, 0x4D, 0}), 10},
       Group::A},
      {{"SE_TestWithHandle", [](DL_HANDLE h) { return SE_TestWithHandle(h); }, block({0xE0, 0x4D, 0}), 10}, Group::A},
      {{"ExitTestMode", [](DL_HANDLE) { return ExitTestMode(); }, block({0xE0, 0x4E, 0}), 10}, Group::A},
      {{"ExitTestModeWithHandle", [](DL_HANDLE h) { return ExitTestModeWithHandle(h); }, block({0xE0, 0x4E, 0}), 10},
       Group::A},
      {{"GetG55Status", [](DL_HANDLE) { return GetG55Status(); }, block({0xE0, 0x40, 0}), 10}, Group::A},
      {{"GetG55StatusWithHandle", [](DL_HANDLE h) { return GetG55StatusWithHandle(h); }, block({0xE0, 0x40, 0}), 10},
       Group::A},
      {{"GetICtype", [](DL_HANDLE) { return GetICtype(&word1, &word2, &out1); }, block({0xE0, 0x41, 0}), 10},
       Group::A,
       5},
      {{"GetICtypeWithHandle", [](DL_HANDLE h) { return GetICtypeWithHandle(h, &word1, &word2, &out1); },
        block({0xE0, 0x41, 0}), 10},
       Group::A,
       5},
      {{"SensorIOCheck", [](DL_HANDLE) { return SensorIOCheck(&out1); }, block({0xE0, 0x42, 0}), 10}, Group::B},
      {{"SensorIOCheckWithHandle", [](DL_HANDLE h) { return SensorIOCheckWithHandle(h, &out1); },
        block({0xE0, 0x42, 0}), 10},
       Group::B},
      {{"ModuleIOCheck", [](DL_HANDLE) { return ModuleIOCheck(&out1); }, block({0xE0, 0x43, 0}), 10}, Group::B},
      {{"ModuleIOCheckWithHandle", [](DL_HANDLE h) { return ModuleIOCheckWithHandle(h, &out1); },
        block({0xE0, 0x43, 0}), 10},
       Group::B},
      {{"EnterSensingMode", [](DL_HANDLE) { return EnterSensingMode(); }, block({0xE0, 0x44, 0}), 10}, Group::B},
      {{"EnterSensingModeWithHandle", [](DL_HANDLE h) { return EnterSensingModeWithHandle(h); }, block({0xE0, 0x44, 0}),
        10},
       Group::B},
      {{"GetCurrentData", [](DL_HANDLE) { return GetCurrentData(five); }, block({0xE0, 0x45, 0}), 10}, Group::B},
      {{"GetCurrentDataWithHandle", [](DL_HANDLE h) { return GetCurrentDataWithHandle(h, five); },
        block({0xE0, 0x45, 0}), 10},
       Group::B},
      {{"GetVCB", [](DL_HANDLE) { return GetVCB(&out1); }, block({0xE0, 0x71, 1}), 10}, Group::B},
      {{"SetVCB", [](DL_HANDLE) { return SetVCB(0x20); }, block({0xE0, 0x72, 1, 0x20}), 10}, Group::B},
      {{"smartcard_auto_test", [](DL_HANDLE) { return smartcard_auto_test(&out1); }, block({0xE0, 0x78, 1}), 5},
       Group::B},
      {{"EnterWOE", [](DL_HANDLE) { return EnterWOE(); }, block({0xE0, 0x4A, 0}), 10}, Group::B},
      {{"EnterWOEWithHandle", [](DL_HANDLE h) { return EnterWOEWithHandle(h); }, block({0xE0, 0x4A, 0}), 10}, Group::B},
      {{"ExitWOE", [](DL_HANDLE) { return ExitWOE(); }, block({0xE0, 0x4B, 1}), 10}, Group::B},
      {{"ExitWOEWithHandle", [](DL_HANDLE h) { return ExitWOEWithHandle(h); }, block({0xE0, 0x4B, 1}), 10}, Group::B},
      {{"ReadWOEstatus", [](DL_HANDLE) { return ReadWOEstatus(&out1, &out2, &out3); }, block({0xE0, 0x4C, 0}), 10},
       Group::B},
      {{"ReadWOEstatusWithHandle", [](DL_HANDLE h) { return ReadWOEstatusWithHandle(h, &out1, &out2, &out3); },
        block({0xE0, 0x4C, 0}), 10},
       Group::B},
  };
}

class DiagnosticCommand : public MaintenanceTest, public ::testing::WithParamInterface<DiagnosticCase> {};

// The busy-then-OK sequence is the same as for calibration. The result checked is the case's
// ok_result, which need not be DL_CODE_OK.
TEST_P(DiagnosticCommand, PollsWhileBusyWithItsCommandBlock) {
  const auto& c = GetParam().command;
  device().push({status_reply(c.command[1], CODE_BUSY), status_reply(c.command[1], CODE_OK)});
  EXPECT_EQ(c.call(handle()), GetParam().ok_result);
  const auto requests = device().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].time_ms - requests[0].time_ms, 100u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.command, c.command);
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.length, 8u);
    EXPECT_EQ(r.timeout_seconds, c.timeout_seconds);
  }
  EXPECT_TRUE(log_texts().empty());
}

TEST_P(DiagnosticCommand, MapsTheFinalStatusByItsGroup) {
  const auto& c = GetParam().command;
  const std::uint8_t code = c.command[1];
  for (std::uint8_t status :
       {CODE_ERROR, CODE_CANCELING, CODE_UNKNOWN_CMD, std::uint8_t{6}, std::uint8_t{0}, std::uint8_t{4}}) {
    device().push(status_reply(code, status));
    // For group A, every status in the list, even 0 and 4, is expected to come back as 2. Group B
    // expects the status byte itself.
    const int expected = GetParam().group == Group::A ? 2 : status;
    EXPECT_EQ(c.call(handle()), expected) << "status " << int(status);
  }
  // code + 1 echoes a neighbouring command, e.g. 0x4D becomes 0x4E, ExitTestMode's code. It is
  // still refused because it is not this command's echo.
  device().push(status_reply(static_cast<std::uint8_t>(code + 1), CODE_OK));
  EXPECT_EQ(c.call(handle()), DL_CODE_ERROR) << "wrong echo";
  device().push(failed_reply());
  EXPECT_EQ(c.call(handle()), DL_CODE_ERROR) << "failed transfer";
  EXPECT_TRUE(log_texts().empty());
}

// The call completes with its ok_result despite the raised flag, and the flag is still 1
// afterwards.
TEST_P(DiagnosticCommand, CancelFlagIsNeitherHonouredNorCleared) {
  link::CancelRequested.store(1);
  device().push({status_reply(GetParam().command.command[1], CODE_BUSY)});
  EXPECT_EQ(GetParam().command.call(handle()), GetParam().ok_result);
  EXPECT_EQ(link::CancelRequested.load(), 1);
}

// Names the instances from the nested CommandCase's name.
INSTANTIATE_TEST_SUITE_P(Exports, DiagnosticCommand, ::testing::ValuesIn(diagnostic_cases()),
                         [](const auto& info) { return info.param.command.name; });

class DiagnosticOutputs : public MaintenanceTest {};

// Only single bytes reach the word outputs. byte 2's 0x12 is not combined with byte 3, so first is
// 0x34, not a 16-bit pair. The return value is DL_CODE_MATCH rather than DL_CODE_OK.
TEST_F(DiagnosticOutputs, IcTypeTakesBytesThreeFiveAndSix) {
  device().push(data_reply({0x41, 0x01, 0x12, 0x34, 0x56, 0x78, 0xFF, 0x00}));
  std::uint16_t first = 0, second = 0;
  std::uint8_t third = 0;
  EXPECT_EQ(GetICtype(&first, &second, &third), DL_CODE_MATCH);
  EXPECT_EQ(first, 0x34);
  EXPECT_EQ(second, 0x78);
  EXPECT_EQ(third, 3);
}

// The I/O checks write their byte on CODE_OK and on status 6 (returning DL_CODE_NOT_MATCH), but
// not on CODE_ERROR. That is why result still holds 0x21 from the previous call.
TEST_F(DiagnosticOutputs, IoChecksReportTheirByteOnSuccessAndOnStatusSix) {
  std::uint8_t result = 0;
  device().push(status_reply(0x42, 6, {0x0F}));
  EXPECT_EQ(SensorIOCheck(&result), DL_CODE_NOT_MATCH);
  EXPECT_EQ(result, 0x0F);
  device().push(status_reply(0x43, CODE_OK, {0x21}));
  EXPECT_EQ(ModuleIOCheckWithHandle(handle(), &result), DL_CODE_OK);
  EXPECT_EQ(result, 0x21);
  device().push(status_reply(0x42, CODE_ERROR, {0x55}));
  EXPECT_EQ(SensorIOCheck(&result), DL_CODE_ERROR);
  EXPECT_EQ(result, 0x21);
}

// This export is the reverse of the I/O checks: on success it leaves the output as it was (0xAA),
// and only status 6 delivers the payload byte.
TEST_F(DiagnosticOutputs, AutoTestReportsOnlyAFailureCode) {
  std::uint8_t result = 0xAA;
  device().push(status_reply(0x78, CODE_OK, {0x11}));
  EXPECT_EQ(smartcard_auto_test(&result), DL_CODE_OK);
  EXPECT_EQ(result, 0xAA);
  device().push(status_reply(0x78, 6, {0x22}));
  EXPECT_EQ(smartcard_auto_test(&result), DL_CODE_NOT_MATCH);
  EXPECT_EQ(result, 0x22);
}

// A status of 4 is returned as is and copies nothing. On OK only the first five payload bytes are
// copied; the sixth is ignored.
TEST_F(DiagnosticOutputs, CurrentDataAndWoeStatusAreCopiedOnlyOnSuccess) {
  std::uint8_t data[5] = {9, 9, 9, 9, 9};
  device().push(status_reply(0x45, 4, {1, 2, 3, 4, 5}));
  EXPECT_EQ(GetCurrentData(data), 4);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + 5), (std::vector<std::uint8_t>{9, 9, 9, 9, 9}));
  device().push(status_reply(0x45, CODE_OK, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(GetCurrentData(data), DL_CODE_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(data, data + 5), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

  std::uint8_t a = 0, b = 0, c = 0;
  device().push(status_reply(0x4C, CODE_CANCELING, {7, 8, 9}));
  EXPECT_EQ(ReadWOEstatus(&a, &b, &c), DL_CODE_CANCELING);
  // A zero sum shows that all three outputs stayed 0 after the CANCELING reply.
  EXPECT_EQ(a + b + c, 0);
  device().push(status_reply(0x4C, CODE_OK, {7, 8, 9}));
  EXPECT_EQ(ReadWOEstatusWithHandle(handle(), &a, &b, &c), DL_CODE_OK);
  EXPECT_EQ((std::array<std::uint8_t, 3>{a, b, c}), (std::array<std::uint8_t, 3>{7, 8, 9}));
}

// GetVCB stores the payload of every reply whose echo matches, busy ones included. The last
// matching reply therefore decides the value even when the call fails: 0x22 after an error, 0x33
// after a failed transfer.
TEST_F(DiagnosticOutputs, VcbFollowsEveryEchoedReplyEvenOnFailure) {
  std::uint8_t vcb = 0;
  device().push({status_reply(0x71, CODE_BUSY, {0x11}), status_reply(0x71, CODE_ERROR, {0x22})});
  EXPECT_EQ(GetVCB(&vcb), DL_CODE_ERROR);
  EXPECT_EQ(vcb, 0x22);
  device().push({status_reply(0x71, CODE_BUSY, {0x33}), failed_reply()});
  EXPECT_EQ(GetVCB(&vcb), DL_CODE_ERROR);
  EXPECT_EQ(vcb, 0x33);
  device().push(status_reply(0x72, CODE_OK, {0x44}));  // another command's reply is not taken
  EXPECT_EQ(GetVCB(&vcb), DL_CODE_ERROR);
  EXPECT_EQ(vcb, 0x33);
}

// Each null output is checked before sending, so the reader records no request at all.
TEST_F(DiagnosticOutputs, NullOutputPointersFailWithoutAsking) {
  std::uint16_t word = 0;
  std::uint8_t byte = 0;
  EXPECT_EQ(GetICtype(nullptr, &word, &byte), DL_CODE_ERROR);
  EXPECT_EQ(GetICtypeWithHandle(handle(), &word, &word, nullptr), DL_CODE_ERROR);
  EXPECT_EQ(SensorIOCheck(nullptr), DL_CODE_ERROR);
  EXPECT_EQ(ModuleIOCheckWithHandle(handle(), nullptr), DL_CODE_ERROR);
  EXPECT_EQ(GetCurrentData(nullptr), DL_CODE_ERROR);
  EXPECT_EQ(GetVCB(nullptr), DL_CODE_ERROR);
  EXPECT_EQ(smartcard_auto_test(nullptr), DL_CODE_ERROR);
  EXPECT_EQ(ReadWOEstatus(&byte, nullptr, &byte), DL_CODE_ERROR);
  EXPECT_TRUE(device().requests().empty());
}

// After the current reader is closed, both the implicit-reader exports and a null handle fail with
// DL_CODE_ERROR.
TEST_F(DiagnosticOutputs, WithoutAReaderTheCommandsFail) {
  link::CloseCurrentReader();
  EXPECT_EQ(EnterTestMode(), DL_CODE_ERROR);
  EXPECT_EQ(EnterSensingMode(), DL_CODE_ERROR);
  EXPECT_EQ(AcfBondingIoCheck(), DL_CODE_ERROR);
  EXPECT_EQ(EnterTestModeWithHandle(nullptr), DL_CODE_ERROR);
}

class AcfBondingIoCheckTest : public MaintenanceTest {};

// Stage 0 announces the check once. Stage 1 is then polled 100 ms apart until OK. Unlike the other
// commands, this export clears the cancel flag to 0.
TEST_F(AcfBondingIoCheckTest, AnnouncesOnceThenPollsTheSecondStage) {
  device().push({status_reply(0x54, CODE_OK), status_reply(0x54, CODE_BUSY), status_reply(0x54, CODE_OK)});
  link::CancelRequested.store(1);
  EXPECT_EQ(AcfBondingIoCheck(), DL_CODE_OK);
  EXPECT_EQ(link::CancelRequested.load(), 0);
  const auto requests = device().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].command, block({0xE0, 0x54, 0}));
  EXPECT_EQ(requests[1].command, block({0xE0, 0x54, 1}));
  EXPECT_EQ(requests[2].command, block({0xE0, 0x54, 1}));
  EXPECT_EQ(requests[2].time_ms - requests[1].time_ms, 100u);
  for (const auto& r : requests) EXPECT_EQ(r.timeout_seconds, 10u);
}

// The replies are queued in order, result is the expected return, and requests is how many the
// reader must see.
struct AcfCase {
  std::string name;
  std::vector<ScriptedReply> replies;
  int result;
  std::size_t requests;
};

class AcfOutcome : public MaintenanceTest, public ::testing::WithParamInterface<AcfCase> {};

TEST_P(AcfOutcome, EndsAsTheReaderAnswers) {
  for (const auto& r : GetParam().replies) device().push(r);
  EXPECT_EQ(AcfBondingIoCheckWithHandle(handle()), GetParam().result);
  EXPECT_EQ(device().requests().size(), GetParam().requests);
}

// First-stage outcomes: unknown returns 9 and canceling returns 8, while busy, error, wrong echo
// and failed transfer all return 2 after one request; the announcement is never polled. In the
// second stage, only failed transfers are retried, so two failures followed by OK give 1 after 4
// requests.
INSTANTIATE_TEST_SUITE_P(
    Replies, AcfOutcome,
    ::testing::Values(
        AcfCase{"FirstUnknown", {status_reply(0x54, CODE_UNKNOWN_CMD)}, 9, 1},
        AcfCase{"FirstCanceling", {status_reply(0x54, CODE_CANCELING)}, 8, 1},
        AcfCase{"FirstBusyIsFinal", {status_reply(0x54, CODE_BUSY)}, 2, 1},
        AcfCase{"FirstError", {status_reply(0x54, CODE_ERROR)}, 2, 1},
        AcfCase{"FirstWrongEcho", {status_reply(0x55, CODE_OK)}, 2, 1},
        AcfCase{"FirstTransferFails", {failed_reply()}, 2, 1},
        AcfCase{"SecondCanceling", {status_reply(0x54, CODE_OK), status_reply(0x54, CODE_CANCELING)}, 2, 2},
        AcfCase{"SecondStatusSix", {status_reply(0x54, CODE_OK), status_reply(0x54, 6)}, 2, 2},
        AcfCase{"SecondWrongEcho", {status_reply(0x54, CODE_OK), status_reply(0x53, CODE_OK)}, 2, 2},
        AcfCase{"SecondRetriesAFailedTransfer",
                {status_reply(0x54, CODE_OK), failed_reply(), failed_reply(), status_reply(0x54, CODE_OK)},
                1,
                4}),
    [](const auto& info) { return info.param.name; });

// After the accepted announcement, every stage-two request is a failed transfer. Retries continue
// every 100 ms until 50 intervals, or 5000 ms, have passed, and the call then returns
// DL_CODE_ERROR.
TEST_F(AcfBondingIoCheckTest, GivesUpWhenTheReaderStopsAnsweringForFiveSeconds) {
  device().push(status_reply(0x54, CODE_OK));
  device().set_responder([](const RecordedRequest&) { return failed_reply(); });
  EXPECT_EQ(AcfBondingIoCheck(), DL_CODE_ERROR);
  const auto requests = device().requests();
  ASSERT_EQ(requests.size(), 52u);  // the announcement, then ticks 0..50 of the second stage
  EXPECT_EQ(requests.back().time_ms - requests[1].time_ms, 5000u);
}

}  // namespace
}  // namespace dactyl::test

namespace dactyl::test {
namespace {

// SE_Test and SE_TestWithHandle are second names of the test-mode entries,
// not functions of their own. Read through volatile pointers so the compiler
// cannot assume two declared functions differ.
TEST(TestModeNames, SecondNamesAreTheSameEntry) {
  // decltype gives each pointer its function's exact type, so the EXPECT_EQ comparisons need no
  // cast.
  decltype(&EnterTestMode) volatile enter = &EnterTestMode;
  decltype(&SE_Test) volatile se_test = &SE_Test;
  decltype(&EnterTestModeWithHandle) volatile enter_with_handle = &EnterTestModeWithHandle;
  decltype(&SE_TestWithHandle) volatile se_test_with_handle = &SE_TestWithHandle;
  EXPECT_EQ(enter, se_test);
  EXPECT_EQ(enter_with_handle, se_test_with_handle);
}

}  // namespace
}  // namespace dactyl::test
