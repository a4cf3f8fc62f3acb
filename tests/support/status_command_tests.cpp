// The checks every plain status command passes: its frame and tick rhythm,
// its failure results and log lines, and what it does with the cancel flag.
// Each family instantiates them with its own table.
#include <gtest/gtest.h>

#include "frame_expect.h"
#include "protocol/commands.h"
#include "transport/transport_state.h"

namespace dactyl::test {
namespace {

using link::CancelRequested;
using protocol::CODE_BUSY;
using protocol::CODE_CANCELING;
using protocol::CODE_ERROR;
using protocol::CODE_OK;
using protocol::CODE_UNKNOWN_CMD;

// One BUSY reply followed by OK: the command must send the same frame again and succeed without
// logging anything.
TEST_P(StatusCommandTest, PollsWhileBusyOnTheTicks) {
  const auto& command = GetParam();
  auto& device = connect_scripted();
  device.push({status_reply(command.frame.code, CODE_BUSY), status_reply(command.frame.code, CODE_OK)});
  EXPECT_EQ(command.call(), DL_CODE_OK);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) test::expect_frame(r, command.frame);
  // The gap between the request timestamps fixes the polling interval at 100 ms.
  EXPECT_EQ(requests[1].time_ms - requests[0].time_ms, 100u);
  EXPECT_TRUE(log_texts().empty());
}

TEST_P(StatusCommandTest, FailuresReturnTwoAndLogOnlyWhereTheCommandLogs) {
  const auto& command = GetParam();
  struct Case {
    test::ScriptedReply reply;
    std::string suffix;
  };
  // Each case scripts one bad reply: three named failure codes, the unnamed code 4, a wrong echoed
  // command byte, and a failed transfer. The suffix labels the failure and selects the expected
  // log lines.
  const std::vector<Case> cases = {
      {status_reply(command.frame.code, CODE_ERROR), "CODE_ERROR"},
      {status_reply(command.frame.code, CODE_CANCELING), "CODE_CANCELING"},
      {status_reply(command.frame.code, CODE_UNKNOWN_CMD), "CODE_UNKNOWN_CMD"},
      {status_reply(command.frame.code, 4), "default"},
      {status_reply(static_cast<std::uint8_t>(command.frame.code ^ 0x80), CODE_OK), "Buffer[0] != LastCmd"},
      {failed_reply(), command.transfer_suffix},
  };
  auto& device = connect_scripted();
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    device.push(c.reply);
    EXPECT_EQ(command.call(), DL_CODE_ERROR) << c.suffix;
    for (auto& line : test::expected_log(command, c.suffix)) expected.push_back(line);
  }
  // Log lines pile up across all the cases, so their order and count must match the case list
  // exactly.
  EXPECT_EQ(log_texts(), expected);
}

TEST_P(StatusCommandTest, ClearsTheCancelFlagOnlyWhereTheCommandSaysSo) {
  connect_scripted();
  CancelRequested.store(1);
  // The flag is set before the call, yet the command still succeeds; afterwards it must be cleared
  // only when the table's clears_cancel says so.
  EXPECT_EQ(GetParam().call(), DL_CODE_OK);  // never honoured
  EXPECT_EQ(CancelRequested.load(), GetParam().clears_cancel ? 0 : 1);
}

}  // namespace
}  // namespace dactyl::test
