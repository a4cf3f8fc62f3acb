/*
 * Drives PolledExchange against a scripted reader on a test clock. It sends the PollSpec's command
 * and keeps polling on a 100 ms tick while the reply is busy. The final reply becomes the result
 * through on_ok, on_status or the cancel settings, or through a failure that returns 2 and logs
 * one line prefixed by log_name. The tests cover request timing, the echo check, cancel handling
 * through the shared CancelRequested and CommandInProgress flags, and bounded retry of failed
 * transfers. With the real clock, they also check a cancel from another thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "library_fixture.h"
#include "transport/polled_exchange.h"

namespace dactyl::link {

using protocol::CMD_CHECK_ENROLL_STATUS, protocol::CMD_CHECK_VERIFY_STATUS, protocol::CMD_IDENTIFY_REQUEST,
    protocol::CMD_QUERY_SIZE, protocol::CODE_BUSY, protocol::CODE_CANCELING, protocol::CODE_ERROR,
    protocol::CODE_FAKE_FINGER, protocol::CODE_MATCH, protocol::CODE_NOT_MATCH, protocol::CODE_OK,
    protocol::CODE_UNKNOWN_CMD, protocol::CommandBlock, protocol::StatusBlock;

namespace {

using test::status_reply;

class PolledExchangeTest : public test::ClockedLibraryTest {
 protected:
  // Base spec used by every test: the current reader's handle, the command at stage 0, a 3 s
  // timeout that each request carries, and the name that prefixes every failure line.
  PollSpec exchange(std::uint8_t code = CMD_QUERY_SIZE) {
    PollSpec s;
    s.handle = DeviceHandle.load();
    s.command = CommandBlock(code, 0);
    s.timeout_seconds = 3;
    s.log_name = "QuerySize";
    return s;
  }
};

TEST_F(PolledExchangeTest, BusyTwiceThenOkSendsThreeRequestsOnTheTicks) {
  auto& device = connect_scripted();
  // Two busy replies keep the poll going and the OK reply ends it. on_ok reads result byte 2 (160)
  // and returns 1, which PolledExchange returns.
  device.push({status_reply(0x34, CODE_BUSY), status_reply(0x34, CODE_BUSY), status_reply(0x34, CODE_OK, {160})});
  std::uint8_t width = 0;
  auto s = exchange();
  s.on_ok = [&](const StatusBlock& reply) {
    width = reply.byte(2);
    return 1;
  };
  EXPECT_EQ(PolledExchange(s), 1);
  EXPECT_EQ(width, 160);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Polls follow a 100 ms tick counted from the first request: 0, 100 and 200 ms.
  EXPECT_EQ(requests[1].time_ms - requests[0].time_ms, 100u);
  EXPECT_EQ(requests[2].time_ms - requests[0].time_ms, 200u);
  for (const auto& r : requests) {
    // Direction 1 reads the 8-byte status with the spec's timeout, and each request carries the
    // command code 0x34.
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.length, 8u);
    EXPECT_EQ(r.timeout_seconds, 3u);
    EXPECT_EQ(r.code(), 0x34);
  }
  // A successful exchange writes no log line.
  EXPECT_TRUE(log_texts().empty());
}

TEST_F(PolledExchangeTest, SlowRequestIsFollowedAtOnce) {
  auto& device = connect_scripted();
  auto slow_busy = status_reply(0x34, CODE_BUSY);
  slow_busy.delay_ms = 250;
  // The first reply takes 250 ms, past the 100 and 200 ms ticks.
  device.push({slow_busy, status_reply(0x34, CODE_BUSY), status_reply(0x34, CODE_OK)});
  EXPECT_EQ(PolledExchange(exchange()), 1);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].time_ms - requests[0].time_ms, 250u);  // tick 2 had no request yet
  // The following request is back on the 100 ms grid at 300 ms, not 100 ms after the late one.
  EXPECT_EQ(requests[2].time_ms - requests[0].time_ms, 300u);
}

// One scripted reply, the result it must give and the single log line it must produce.
struct OutcomeCase {
  test::ScriptedReply reply;
  int result;
  const char* log;
};

class PolledExchangeOutcome : public PolledExchangeTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(PolledExchangeOutcome, EndsWithResultAndLogLine) {
  auto& device = connect_scripted();
  device.push(GetParam().reply);
  EXPECT_EQ(PolledExchange(exchange()), GetParam().result);
  ASSERT_EQ(log_texts(), std::vector<std::string>{GetParam().log});
}

// Every case ends with 2. Named codes log their own name, and other statuses such as 4 or
// CODE_MATCH fall to default. An echo of 0x13 for a 0x34 command fails the echo check, and a
// failed transfer logs the transfer line.
INSTANTIATE_TEST_SUITE_P(
    Statuses, PolledExchangeOutcome,
    ::testing::Values(OutcomeCase{status_reply(0x34, CODE_ERROR), 2, "QuerySize : CODE_ERROR"},
                      OutcomeCase{status_reply(0x34, CODE_CANCELING), 2, "QuerySize : CODE_CANCELING"},
                      OutcomeCase{status_reply(0x34, CODE_UNKNOWN_CMD), 2, "QuerySize : CODE_UNKNOWN_CMD"},
                      OutcomeCase{status_reply(0x34, 4), 2, "QuerySize : default"},
                      OutcomeCase{status_reply(0x34, CODE_MATCH), 2, "QuerySize : default"},
                      OutcomeCase{status_reply(0x13, CODE_OK), 2, "QuerySize : Buffer[0] != LastCmd"},
                      OutcomeCase{test::failed_reply(), 2, "QuerySize : RecvDataTransaction Fail"}));

TEST_F(PolledExchangeTest, NullHandleFailsAtOnceWithTransferLine) {
  auto s = exchange();
  // Without a handle nothing is sent, and the failure is reported like a failed transfer.
  s.handle = nullptr;
  EXPECT_EQ(PolledExchange(s), 2);
  EXPECT_EQ(log_texts(), std::vector<std::string>{"QuerySize : RecvDataTransaction Fail"});
}

TEST_F(PolledExchangeTest, CommandSpecificStatusesComeFirst) {
  auto& device = connect_scripted();
  device.push({status_reply(0x23, CODE_FAKE_FINGER), status_reply(0x23, CODE_NOT_MATCH)});
  auto s = exchange(CMD_IDENTIFY_REQUEST);
  // on_status sees each reply before the built-in handling. Returning kPollAgain on
  // CODE_FAKE_FINGER keeps polling, and anything else ends the exchange, here with 6 on the second
  // reply, CODE_NOT_MATCH.
  s.on_status = [](const StatusBlock& reply) { return reply.status == CODE_FAKE_FINGER ? kPollAgain : 6; };
  EXPECT_EQ(PolledExchange(s), 6);
  EXPECT_EQ(device.requests().size(), 2u);
}

TEST_F(PolledExchangeTest, HonouredCancelReturnsItsResultAndClearsInProgress) {
  auto& device = connect_scripted();
  // The responder raises the cancel flag during the first request, after clear_cancel has cleared
  // it at the start.
  device.set_responder([](const test::RecordedRequest& r) {
    CancelRequested.store(1);  // a cancel arrives while the card is busy
    return status_reply(r.code(), CODE_BUSY);
  });
  auto s = exchange(CMD_CHECK_ENROLL_STATUS);
  s.clear_cancel = true;
  s.cancel_result = 8;
  s.marks_in_progress = true;
  CancelRequested.store(1);
  // The busy reply leads to the cancel check, which returns cancel_result 8 and, because of
  // marks_in_progress, resets CommandInProgress. CancelRequested is left set.
  EXPECT_EQ(PolledExchange(s), 8);
  EXPECT_EQ(device.requests().size(), 1u);  // cleared at the start, so one request went out
  EXPECT_EQ(CommandInProgress.load(), 0);
  EXPECT_EQ(CancelRequested.load(), 1);
}

TEST_F(PolledExchangeTest, CancelIsIgnoredUnlessHonoured) {
  auto& device = connect_scripted();
  device.push({status_reply(0x34, CODE_BUSY), status_reply(0x34, CODE_OK)});
  // Without clear_cancel the flag does not stop the poll, and it stays set afterwards.
  CancelRequested.store(1);
  EXPECT_EQ(PolledExchange(exchange()), 1);
  EXPECT_EQ(CancelRequested.load(), 1);
}

TEST_F(PolledExchangeTest, BoundedRetryOfFailedTransfersGivesUp) {
  auto& device = connect_scripted();
  device.set_responder([](const test::RecordedRequest&) { return test::failed_reply(); });
  auto s = exchange(CMD_CHECK_VERIFY_STATUS);
  s.log_name = "DoVerifyRequest";
  // Failed transfers are retried on each tick until 5000 ms have passed since the first failure.
  // The exchange then gives up with 2 and one log line.
  s.retry_failed_transfers_ms = 5000;
  EXPECT_EQ(PolledExchange(s), 2);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 51u);  // ticks 0..50: the 5 s bound from the first failure
  EXPECT_EQ(requests.back().time_ms - requests.front().time_ms, 5000u);
  EXPECT_EQ(log_texts(), std::vector<std::string>{"DoVerifyRequest : RecvDataTransaction Fail"});
}

TEST_F(PolledExchangeTest, StatusLandsInTheCallersBuffer) {
  auto& device = connect_scripted();
  // The reply is 0x34, CODE_OK, then 1 to 6, so byte 7 is 6.
  device.push(status_reply(0x34, CODE_OK, {1, 2, 3, 4, 5, 6}));
  std::uint8_t buffer[8] = {};
  auto s = exchange();
  // The whole 8-byte reply is copied here, with the echo in byte 0.
  s.status_buffer = buffer;
  EXPECT_EQ(PolledExchange(s), 1);
  EXPECT_EQ(buffer[0], 0x34);
  EXPECT_EQ(buffer[7], 6);
}

// With the real clock: a poll sleeps between ticks and a cancel from another
// thread wakes it at once.
class PollingRealClock : public test::LibraryTest {};

TEST_F(PollingRealClock, CancelFromAnotherThreadEndsTheWait) {
  auto& device = connect_scripted();
  device.set_responder([](const test::RecordedRequest& r) { return status_reply(r.code(), CODE_BUSY); });
  PollSpec s;
  s.handle = DeviceHandle.load();
  s.command = CommandBlock(CMD_IDENTIFY_REQUEST, 0);
  s.timeout_seconds = 15;
  s.clear_cancel = true;
  s.cancel_result = 8;
  s.marks_in_progress = true;
  int result = 0;
  std::thread poller([&] { result = PolledExchange(s); });
  // Two requests mean the poller is sleeping between ticks with CommandInProgress set.
  ASSERT_TRUE(device.wait_for_requests(2));
  EXPECT_EQ(CommandInProgress.load(), 1);
  // request_cancel wakes the sleep at once. The poll returns cancel_result 8 and clears
  // CommandInProgress.
  request_cancel();
  poller.join();
  EXPECT_EQ(result, 8);
  EXPECT_EQ(CommandInProgress.load(), 0);
}

}  // namespace
}  // namespace dactyl::link
