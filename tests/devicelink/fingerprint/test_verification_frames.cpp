// Verification, identification, finger presence and the matching time
// against the scripted test device.
#include <gtest/gtest.h>

#include "dactyllink/dactyllink.h"
#include "imaging/sensor_geometry.h"
#include "frame_expect.h"
#include "library_fixture.h"
#include "protocol/commands.h"

namespace dactyl::link {

using protocol::CODE_BUSY, protocol::CODE_CANCELING, protocol::CODE_ERROR, protocol::CODE_FAKE_FINGER,
    protocol::CODE_MATCH, protocol::CODE_NOT_MATCH, protocol::CODE_OK, protocol::CODE_UNKNOWN_CMD;

namespace {

using test::data_reply;
using test::failed_reply;
using test::Frame;
using test::ScriptedReply;
using test::status_reply;

// Fixture for every test below. Its teardown undoes geometry changes such as the set_geometry
// calls in the uploaded-image tests.
class VerificationTest : public test::ClockedLibraryTest {
 protected:
  // Restores the default sensor geometry before the base teardown runs, so an image size set by
  // one test cannot leak into a later test.
  void TearDown() override {
    reset_geometry();
    ClockedLibraryTest::TearDown();
  }
};

// ---- Finger presence -----------------------------------------------------

struct FingerCase {
  std::string name;
  // Answer scripted for both requests: the one IsFingerOn sends and the one FingerStatus sends.
  ScriptedReply reply;
  // Expected IsFingerOn result: 1 for a finger, 0 for none, -1 when the reply is unusable.
  int is_finger_on;
  // Expected FingerStatus return value; the state byte it writes is checked separately.
  int finger_status;
  unsigned char state;  // after FingerStatus; 0xEE = untouched
};

class FingerPresenceTest : public VerificationTest, public ::testing::WithParamInterface<FingerCase> {};

// Each of the two calls must send exactly one identical finger-status request. Neither may log,
// even when the reply is rejected.
TEST_P(FingerPresenceTest, OneRequestEach) {
  const auto& c = GetParam();
  auto& device = connect_scripted();
  // The same reply is queued twice because each call consumes one scripted reply.
  device.push({c.reply, c.reply});
  EXPECT_EQ(IsFingerOn(), c.is_finger_on);
  // Seeded with the untouched marker so the failing cases can show that FingerStatus leaves the
  // output alone.
  unsigned char state = 0xEE;
  EXPECT_EQ(FingerStatus(&state), c.finger_status);
  EXPECT_EQ(state, c.state);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) test::expect_frame(r, Frame{0x70, 0, 0, 1, 8, 15});
  EXPECT_TRUE(log_texts().empty());
}

// Status 1 means a finger. 13 and 15 are passed through unchanged, and any other status, such as
// 7, is reported as 13. A reply echoing another command (0x23) or a failed transfer makes both
// calls return -1 and leaves the state at 0xEE.
INSTANTIATE_TEST_SUITE_P(States, FingerPresenceTest,
                         ::testing::Values(FingerCase{"Finger", status_reply(0x70, 1), 1, 0, 1},
                                           FingerCase{"None13", status_reply(0x70, 13), 0, 0, 13},
                                           FingerCase{"None15", status_reply(0x70, 15), 0, 0, 15},
                                           FingerCase{"Other", status_reply(0x70, 7), 0, 0, 13},
                                           FingerCase{"WrongEcho", status_reply(0x23, 1), -1, -1, 0xEE},
                                           FingerCase{"TransferFails", failed_reply(), -1, -1, 0xEE}),
                         [](const auto& info) { return info.param.name; });

// ---- Verification --------------------------------------------------------

TEST_F(VerificationTest, VerifyRunsItsFourStepsOnTheTicks) {
  // The script covers four steps: the verify request (0x20), polling it until accepted, the check
  // request (0x21), and polling it until a verdict. A BUSY reply on either poll makes it repeat.
  auto& device = connect_scripted();
  device.push({status_reply(0x20, CODE_OK), status_reply(0x20, CODE_BUSY), status_reply(0x20, CODE_OK),
               status_reply(0x21, CODE_OK), status_reply(0x21, CODE_BUSY), status_reply(0x21, CODE_MATCH)});
  // A cancel flag already set before the call does not stop it; the call still reaches MATCH.
  CancelRequested.store(1);
  EXPECT_EQ(DoVerifyRequest(2), DL_CODE_MATCH);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 6u);
  // The second field is 0 on the first send of each command and 1 on its repeats. The argument 2
  // passed to DoVerifyRequest appears in every frame.
  const Frame expected[] = {{0x20, 0, 2}, {0x20, 1, 2}, {0x20, 1, 2}, {0x21, 0, 2}, {0x21, 1, 2}, {0x21, 1, 2}};
  for (std::size_t i = 0; i < requests.size(); ++i) test::expect_frame(requests[i], expected[i]);
  // After a BUSY reply, the next poll is sent one 100 ms tick later on the test clock.
  EXPECT_EQ(requests[2].time_ms - requests[1].time_ms, 100u);
  EXPECT_EQ(requests[5].time_ms - requests[4].time_ms, 100u);
  // The in-progress marker must be back at 0 once the call returns.
  EXPECT_EQ(CommandInProgress.load(), 0);
  EXPECT_TRUE(log_texts().empty());
}

// One verify scenario: replies consumed in order, and the raw integer DoVerifyRequest must return.
struct VerifyCase {
  std::string name;
  std::vector<ScriptedReply> replies;
  int result;
};

class VerifyOutcomeTest : public VerificationTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyOutcomeTest, Result) {
  auto& device = connect_scripted();
  for (const auto& r : GetParam().replies) device.push(r);
  EXPECT_EQ(DoVerifyRequest(1), GetParam().result);
  // Every outcome, failures included, must clear the in-progress marker and log nothing.
  EXPECT_EQ(CommandInProgress.load(), 0);
  EXPECT_TRUE(log_texts().empty());
}

// Replies that take a verify through its first three exchanges: request accepted, accept poll OK,
// check request accepted. The next reply answers the first verdict poll.
const ScriptedReply kStarted[] = {status_reply(0x20, CODE_OK), status_reply(0x20, CODE_OK),
                                  status_reply(0x21, CODE_OK)};

// Builds a script that starts with kStarted and appends the given replies for the verdict poll.
std::vector<ScriptedReply> started(std::initializer_list<ScriptedReply> then) {
  std::vector<ScriptedReply> replies(std::begin(kStarted), std::end(kStarted));
  replies.insert(replies.end(), then);
  return replies;
}

// CANCELING on the first request gives 8, the value the cancel tests expect as DL_CODE_CANCELING,
// but CANCELING as a verdict gives 2. MATCH during the accept poll and OK during the verdict poll
// are both refused with 2. Failed transfers on the verdict poll are retried instead of ending the
// call.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, VerifyOutcomeTest,
    ::testing::Values(
        VerifyCase{"FirstUnknown", {status_reply(0x20, CODE_UNKNOWN_CMD)}, 9},
        VerifyCase{"FirstCanceling", {status_reply(0x20, CODE_CANCELING)}, 8},
        VerifyCase{"FirstError", {status_reply(0x20, CODE_ERROR)}, 2},
        VerifyCase{"FirstWrongEcho", {status_reply(0x21, CODE_OK)}, 2},
        VerifyCase{"FirstTransferFails", {failed_reply()}, 2},
        VerifyCase{"AcceptError", {status_reply(0x20, CODE_OK), status_reply(0x20, CODE_ERROR)}, 2},
        VerifyCase{"AcceptMatchIsNoAcceptance", {status_reply(0x20, CODE_OK), status_reply(0x20, CODE_MATCH)}, 2},
        VerifyCase{"CheckUnknown",
                   {status_reply(0x20, CODE_OK), status_reply(0x20, CODE_OK), status_reply(0x21, CODE_UNKNOWN_CMD)},
                   9},
        VerifyCase{"NoMatch", started({status_reply(0x21, CODE_NOT_MATCH)}), 6},
        VerifyCase{"FakeFinger", started({status_reply(0x21, CODE_FAKE_FINGER)}), 7},
        VerifyCase{"VerdictOkIsNoVerdict", started({status_reply(0x21, CODE_OK)}), 2},
        VerifyCase{"VerdictCanceling", started({status_reply(0x21, CODE_CANCELING)}), 2},
        VerifyCase{"VerdictWrongEcho", started({status_reply(0x20, CODE_MATCH)}), 2},
        VerifyCase{"FailedTransfersAreRetried",
                   started({failed_reply(), failed_reply(), status_reply(0x21, CODE_MATCH)}), 5}),
    [](const auto& info) { return info.param.name; });

// Once the verify request is accepted, every poll transfer fails. The call keeps polling on the
// 100 ms tick and gives up after five seconds with DL_CODE_ERROR, without logging.
TEST_F(VerificationTest, VerifyGivesUpWhenThePollCannotReachTheReaderForFiveSeconds) {
  auto& device = connect_scripted();
  device.push(status_reply(0x20, CODE_OK));
  device.set_responder([](const test::RecordedRequest&) { return failed_reply(); });
  EXPECT_EQ(DoVerifyRequest(1), DL_CODE_ERROR);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 52u);  // the first request, then ticks 0..50 of the poll
  // 51 polls spaced 100 ms apart span 50 intervals, which is 5000 ms from the first poll to the
  // last.
  EXPECT_EQ(requests.back().time_ms - requests[1].time_ms, 5000u);
  EXPECT_TRUE(log_texts().empty());
}

TEST_F(VerificationTest, VerifyCancelledWhileWaitingReturnsEight) {
  auto& device = connect_scripted();
  for (const auto& r : kStarted) device.push(r);
  // After the scripted start, the responder answers the first verdict poll BUSY and raises the
  // cancel flag as another thread would. The flag is seen before the next poll, so only four
  // requests go out.
  device.set_responder([](const test::RecordedRequest& r) {
    // The marker must read 1 while the command is still running.
    EXPECT_EQ(CommandInProgress.load(), 1);
    CancelRequested.store(1);  // DoCancel from another thread
    return status_reply(r.code(), CODE_BUSY);
  });
  EXPECT_EQ(DoVerifyRequest(1), DL_CODE_CANCELING);
  EXPECT_EQ(device.requests().size(), 4u);
  EXPECT_EQ(CommandInProgress.load(), 0);
}

// ---- Identification ------------------------------------------------------

TEST_F(VerificationTest, IdentifyReportsTheMatchedFinger) {
  auto& device = connect_scripted();
  // Identify first asks for finger status (0x70), and the failed transfer there does not stop it.
  // BUSY replies to the identify request (0x23) and to the status check (0x35) each repeat that
  // request one tick later.
  device.push({failed_reply(), status_reply(0x23, CODE_BUSY), status_reply(0x23, CODE_OK),
               status_reply(0x35, CODE_BUSY), status_reply(0x35, CODE_MATCH, {3})});
  unsigned char finger = 0;
  // As with verify, a cancel flag set beforehand does not prevent the match.
  CancelRequested.store(1);
  EXPECT_EQ(DoIdentifyRequest(&finger), DL_CODE_MATCH);
  // The matched finger is taken from the data byte of the MATCH reply.
  EXPECT_EQ(finger, 3);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 5u);
  test::expect_frame(requests[0], Frame{0x70, 0, 0, 1, 8, 15});
  test::expect_frame(requests[1], Frame{0x23, 0, 0, 1, 8, 15});
  test::expect_frame(requests[3], Frame{0x35, 0, 0, 1, 8, 15});
  EXPECT_EQ(requests[2].time_ms - requests[1].time_ms, 100u);
  EXPECT_EQ(requests[4].time_ms - requests[3].time_ms, 100u);
  EXPECT_EQ(CommandInProgress.load(), 0);
  EXPECT_TRUE(log_texts().empty());
}

struct IdentifyCase {
  std::string name;
  // Expected log lines, in order; empty when the outcome is not a failure.
  std::vector<ScriptedReply> replies;  // after the finger-status request
  int result;
  std::vector<std::string> log;
};

class IdentifyOutcomeTest : public VerificationTest, public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(IdentifyOutcomeTest, Result) {
  auto& device = connect_scripted();
  // Finger status 13 (no finger) answers the first request, yet identification still goes on to
  // the identify request.
  device.push(status_reply(0x70, 13));
  for (const auto& r : GetParam().replies) device.push(r);
  unsigned char finger = 0xEE;
  EXPECT_EQ(DoIdentifyRequest(&finger), GetParam().result);
  // No outcome but MATCH may write the finger output.
  EXPECT_EQ(finger, 0xEE);
  EXPECT_EQ(CommandInProgress.load(), 0);
  EXPECT_EQ(log_texts(), GetParam().log);
}

// Each failure returns 2 and logs one line naming the step and the reason. NOT_MATCH to the
// identify request itself falls into the default branch. CANCELING from the status check counts as
// an error here, not as the cancel result.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, IdentifyOutcomeTest,
    ::testing::Values(IdentifyCase{"NoMatch", {status_reply(0x23, CODE_OK), status_reply(0x35, CODE_NOT_MATCH)}, 6, {}},
                      IdentifyCase{"RequestError",
                                   {status_reply(0x23, CODE_ERROR)},
                                   2,
                                   {"DoIdentifyRequest(CMD_IDENTIFY_REQUEST) : CODE_ERROR"}},
                      IdentifyCase{"RequestTransferFails",
                                   {failed_reply()},
                                   2,
                                   {"DoIdentifyRequest(CMD_IDENTIFY_REQUEST) : RecvDataTransaction"}},
                      IdentifyCase{"RequestNoMatchIsUnlisted",
                                   {status_reply(0x23, CODE_NOT_MATCH)},
                                   2,
                                   {"DoIdentifyRequest(CMD_IDENTIFY_REQUEST) : default"}},
                      IdentifyCase{"CheckError",
                                   {status_reply(0x23, CODE_OK), status_reply(0x35, CODE_ERROR)},
                                   2,
                                   {"DoIdentifyRequest(CMD_CHECK_IDENTIFY_STATUS) : CODE_ERROR"}},
                      IdentifyCase{"CheckCanceling",
                                   {status_reply(0x23, CODE_OK), status_reply(0x35, CODE_CANCELING)},
                                   2,
                                   {"DoIdentifyRequest(CMD_CHECK_IDENTIFY_STATUS) : CODE_CANCELING"}},
                      IdentifyCase{"CheckOkIsNoVerdict",
                                   {status_reply(0x23, CODE_OK), status_reply(0x35, CODE_OK)},
                                   2,
                                   {"DoIdentifyRequest(CMD_CHECK_IDENTIFY_STATUS) : default"}},
                      IdentifyCase{"CheckWrongEcho",
                                   {status_reply(0x23, CODE_OK), status_reply(0x23, CODE_MATCH)},
                                   2,
                                   {"DoIdentifyRequest(CMD_CHECK_IDENTIFY_STATUS) : Buffer[0] != LastCmd"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(VerificationTest, IdentifyCancelledWhilePollingReturnsEight) {
  auto& device = connect_scripted();
  device.push({status_reply(0x70, 1), status_reply(0x23, CODE_OK)});
  // Three requests go out: finger status, the identify request, and one BUSY status check during
  // which the cancel flag is raised. The next poll is never sent.
  device.set_responder([](const test::RecordedRequest& r) {
    EXPECT_EQ(CommandInProgress.load(), 1);
    CancelRequested.store(1);
    return status_reply(r.code(), CODE_BUSY);
  });
  unsigned char finger = 0;
  EXPECT_EQ(DoIdentifyRequest(&finger), DL_CODE_CANCELING);
  EXPECT_EQ(device.requests().size(), 3u);
  EXPECT_EQ(CommandInProgress.load(), 0);
  EXPECT_TRUE(log_texts().empty());
  // A null finger output is refused with DL_CODE_ERROR.
  EXPECT_EQ(DoIdentifyRequest(nullptr), DL_CODE_ERROR);
}

TEST_F(VerificationTest, IdentifyWithAnUploadedImage) {
  // The eight-byte image below is sized to fit this geometry.
  set_geometry({4, 2, 1});
  auto& device = connect_scripted();
  // With an image, no finger-status request is sent. The image goes out through 0x3B exchanges
  // between the identify request and the status check, and the empty ScriptedReply answers the
  // request that carries the image bytes.
  device.push({status_reply(0x23, CODE_OK), status_reply(0x3B, CODE_OK), ScriptedReply{}, status_reply(0x3B, CODE_OK),
               status_reply(0x3B, CODE_OK), status_reply(0x35, CODE_MATCH, {4})});
  std::vector<std::uint8_t> image = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char finger = 0;
  EXPECT_EQ(DoIdentifyRequestEx(&finger, image.data()), DL_CODE_MATCH);
  EXPECT_EQ(finger, 4);
  std::vector<std::uint8_t> codes;
  for (const auto& r : device.requests()) codes.push_back(r.code());
  EXPECT_EQ(codes, (std::vector<std::uint8_t>{0x23, 0x3B, 0x3B, 0x3B, 0x3B, 0x35}));
  // The third request carries the caller's image bytes unchanged.
  EXPECT_EQ(device.requests()[2].data, image);
}

TEST_F(VerificationTest, IdentifyWithARefusedUploadReturnsTheUploadResult) {
  set_geometry({4, 2, 1});
  auto& device = connect_scripted();
  // A NOT_MATCH answer to the first upload exchange ends the call with that same code after only
  // two requests.
  device.push({status_reply(0x23, CODE_OK), status_reply(0x3B, CODE_NOT_MATCH)});
  std::vector<std::uint8_t> image(8);
  unsigned char finger = 0;
  EXPECT_EQ(DoIdentifyRequestEx(&finger, image.data()), DL_CODE_NOT_MATCH);
  EXPECT_EQ(CommandInProgress.load(), 0);
  EXPECT_EQ(device.requests().size(), 2u);
  // A null image is refused with DL_CODE_ERROR.
  EXPECT_EQ(DoIdentifyRequestEx(&finger, nullptr), DL_CODE_ERROR);
}

// ---- Matching time -------------------------------------------------------

TEST_F(VerificationTest, VerifyPeriodReadsTwoNumbersWithoutCheckingTheReply) {
  auto& device = connect_scripted();
  // The reply's first two bytes, a wrong echo and an error status, are ignored. The next four
  // little-endian bytes 10 27 00 00 give 10000, and the four 0xFF bytes give -1.
  device.push(data_reply({0x12, CODE_ERROR, 0x10, 0x27, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  // The call clears this pending cancel flag, as the check below shows.
  CancelRequested.store(1);
  int first = 0, second = 0;
  EXPECT_EQ(GetVerifyPeriod(&first, &second), DL_CODE_OK);
  EXPECT_EQ(first, 10000);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(CancelRequested.load(), 0);
  test::expect_frame(device.requests()[0], Frame{0x69, 0, 0, 1, 10, 3});
  // A failed transfer returns DL_CODE_ERROR and logs one line. The null-pointer call after it
  // returns DL_CODE_ERROR without adding a second line.
  device.push(failed_reply());
  EXPECT_EQ(GetVerifyPeriod(&first, &second), DL_CODE_ERROR);
  EXPECT_EQ(GetVerifyPeriod(nullptr, &second), DL_CODE_ERROR);
  EXPECT_EQ(log_texts(), std::vector<std::string>{"GetVerifyLatency : RecvDataTransaction Fail"});
}

}  // namespace
}  // namespace dactyl::link
