// The background procedures: their callback codes, the one-at-a-time rules,
// cancelling from another thread, and closing the reader under them.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

#include "dactyllink/dactyllink.h"
#include "fingerprint/procedure_slot.h"
#include "imaging/sensor_geometry.h"
#include "library_fixture.h"
#include "procedure_test_support.h"
#include "protocol/commands.h"

namespace dactyl::link {

using protocol::CMD_CANCEL, protocol::CMD_CHANGE_DEV_STATUS, protocol::CMD_CHANGE_LEDS_STATUS,
    protocol::CMD_CHECK_ENROLL_STATUS, protocol::CMD_CHECK_IDENTIFY_STATUS, protocol::CMD_DELETE_FINGER,
    protocol::CMD_ENROLL_REQUEST, protocol::CMD_GET_ENROLL_IMAGE, protocol::CMD_GET_FIRMWARE_VERSION,
    protocol::CMD_GET_IDENTIFY_IMAGE, protocol::CMD_IDENTIFY_REQUEST, protocol::CMD_ISSUE_CARD,
    protocol::CMD_QUERY_ENROLL_AMOUNT, protocol::CMD_QUERY_SIZE, protocol::CODE_BUSY, protocol::CODE_ERROR,
    protocol::CODE_FAKE_FINGER, protocol::CODE_MATCH, protocol::CODE_OK, protocol::CODE_UNKNOWN_CMD;

namespace {

using test::CardScript;
using test::Event;
using test::Gate;
using test::ScriptedReply;
using test::status_reply;

// 8 × 6 × 1 = 48 bytes: the image every scripted press carries and the size the recorders are
// reset to.
constexpr int kWidth = 8;
constexpr int kHeight = 6;
constexpr std::size_t kPixels = kWidth * kHeight;

test::Recorder g_events;  // what the procedure callbacks saw
test::Recorder g_others;  // what a second, refused caller's callback saw

// Enroll and result callbacks pass no finger pointer to the recorder; the verify callbacks pass
// theirs on.
void DL_CALL enroll_callback(unsigned char* code, unsigned char* image) { g_events.record(*code, nullptr, image); }
// Callbacks for a second caller record into g_others, so any report reaching a refused caller
// shows up there.
void DL_CALL other_enroll_callback(unsigned char* code, unsigned char* image) {
  g_others.record(*code, nullptr, image);
}
void DL_CALL verify_callback(unsigned char* code, unsigned char* finger, unsigned char* image) {
  g_events.record(*code, finger, image);
}
void DL_CALL other_verify_callback(unsigned char* code, unsigned char* finger, unsigned char* image) {
  g_others.record(*code, finger, image);
}
void DL_CALL result_callback(unsigned char* result) { g_events.record(*result, nullptr, nullptr); }
void DL_CALL other_result_callback(unsigned char* result) { g_others.record(*result, nullptr, nullptr); }

// Each seed gives a distinct 48-byte image, so a report can be matched to the press it came from.
std::vector<std::uint8_t> press_image(std::uint8_t seed) {
  std::vector<std::uint8_t> image(kPixels);
  std::iota(image.begin(), image.end(), seed);
  return image;
}

class ProcedureTest : public test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    sew_patch_enable(0);  // images come back as the reader sends them
    g_events.reset(kPixels);
    g_others.reset(kPixels);
    // The card always reports 8 × 6 and an empty slot; tests override this with always or queue.
    script_.always(CMD_QUERY_SIZE, status_reply(CMD_QUERY_SIZE, CODE_OK, {kWidth, kHeight, 1}));
    script_.always(CMD_QUERY_ENROLL_AMOUNT, status_reply(CMD_QUERY_ENROLL_AMOUNT, CODE_OK, {0}));
    device_ = &connect_scripted();
    // Every request is answered by script_, which tests extend with queue, always and hold.
    device_->set_responder([this](const test::RecordedRequest& r) { return script_.answer(r); });
  }
  void TearDown() override {
    gate_.open();  // a test that failed early leaves nothing held
    polling_.open();
    // Each procedure thread must have finished before the devices and script_ go away.
    for (ProcedureSlot* slot : {&enrollment_slot(), &verification_slot(), &deletion_slot(), &issuing_slot()})
      EXPECT_TRUE(slot->wait_until_idle(std::chrono::seconds(30)));
    devices_.clear();  // their threads answer from script_ and wait at the gates
    // Restores the defaults the next test expects.
    sew_patch_enable(1);
    reset_geometry();
    LibraryTest::TearDown();
  }
  // Fails the test if a procedure is still running after 30 s of real time.
  static void wait_idle(ProcedureSlot& slot) { ASSERT_TRUE(slot.wait_until_idle(std::chrono::seconds(30))); }

  std::vector<std::uint8_t> codes_sent() const {
    std::vector<std::uint8_t> out;
    for (const auto& r : device_->requests()) out.push_back(r.code());
    return out;
  }
  // Counts the requests sent with that command code.
  std::size_t count_sent(std::uint8_t code) const {
    auto sent = codes_sent();
    return static_cast<std::size_t>(std::count(sent.begin(), sent.end(), code));
  }

  // The time_ms gaps checked below are read from this fake clock, set up with
  // test::kProcedurePause.
  test::ScopedFakeClock clock_{test::kProcedurePause};
  CardScript script_;
  Gate gate_;  // holds one answer of the reader until the test opens it
  // Holds identification polls where a test needs the procedure parked mid-poll.
  Gate polling_;
  test::ScriptedDevice* device_ = nullptr;
};

// ---- Enrollment ------------------------------------------------------------

TEST_F(ProcedureTest, ThreeStepEnrollmentReportsEveryPressAndKeepsTheReaderOpen) {
  // One image per step, handed out in order to the three image reads.
  for (std::uint8_t seed : {10, 20, 30}) script_.queue(CMD_GET_ENROLL_IMAGE, test::data_reply(press_image(seed)));
  ASSERT_EQ(BeginEnrollmentProcedure(2, 3, enroll_callback), DL_CODE_OK);
  // Three reports per step: waiting, captured, then the step's result with that press's image. The
  // last step ends with DL_EVT_ENROLL_DONE instead of DL_CODE_OK.
  auto events = g_events.wait_for(9);
  wait_idle(enrollment_slot());
  EXPECT_EQ(test::codes_of(events), (std::vector<int>{DL_EVT_WAIT_FINGER, DL_EVT_FINGER_CAPTURED, DL_CODE_OK,
                                                      DL_EVT_WAIT_FINGER, DL_EVT_FINGER_CAPTURED, DL_CODE_OK,
                                                      DL_EVT_WAIT_FINGER, DL_EVT_FINGER_CAPTURED, DL_EVT_ENROLL_DONE}));
  for (const Event& e : events) {
    EXPECT_EQ(e.image_pointer, e.code == DL_CODE_OK || e.code == DL_EVT_ENROLL_DONE) << e.code;
    // Every report arrives on the procedure's own thread, never on the caller's.
    EXPECT_NE(e.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(events[2].image, press_image(10));
  EXPECT_EQ(events[5].image, press_image(20));
  EXPECT_EQ(events[8].image, press_image(30));
  // The final report comes 2000 ms after the last capture.
  EXPECT_EQ(events[8].time_ms - events[7].time_ms, 2000u);
  // A successful enrollment leaves the reader open and ends with an LED command. It deletes
  // nothing, since the slot reported no templates.
  EXPECT_NE(DeviceHandle.load(), nullptr);
  EXPECT_EQ(codes_sent().back(), CMD_CHANGE_LEDS_STATUS);
  EXPECT_EQ(count_sent(CMD_DELETE_FINGER), 0u);
  // Both Complete calls succeed once the run has ended.
  EXPECT_EQ(CompleteEnrollmentProcedure(), DL_CODE_OK);
  EXPECT_EQ(CompleteVerifyProcedure(), DL_CODE_OK);
}

TEST_F(ProcedureTest, ASlotThatHoldsTemplatesIsDeletedFirst) {
  // With two templates already in slot 4, the first request is the amount query and the second
  // deletes that slot, whose number is in byte 3 of the command.
  script_.always(CMD_QUERY_ENROLL_AMOUNT, status_reply(CMD_QUERY_ENROLL_AMOUNT, CODE_OK, {2}));
  ASSERT_EQ(BeginEnrollmentProcedure(4, 1, enroll_callback), DL_CODE_OK);
  g_events.wait_for(3);
  wait_idle(enrollment_slot());
  const auto sent = device_->requests();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0].code(), CMD_QUERY_ENROLL_AMOUNT);
  EXPECT_EQ(sent[1].code(), CMD_DELETE_FINGER);
  EXPECT_EQ(sent[1].command[3], 4);
}

TEST_F(ProcedureTest, AFakeFingerRepeatsThePress) {
  // The first press is accepted and the second is a fake finger; the two images go to the first
  // capture and to the fake-finger report.
  script_.queue(CMD_CHECK_ENROLL_STATUS, status_reply(CMD_CHECK_ENROLL_STATUS, CODE_OK));
  script_.queue(CMD_CHECK_ENROLL_STATUS, status_reply(CMD_CHECK_ENROLL_STATUS, CODE_FAKE_FINGER));
  script_.queue(CMD_GET_ENROLL_IMAGE, test::data_reply(press_image(1)));
  script_.queue(CMD_GET_ENROLL_IMAGE, test::data_reply(press_image(50)));
  ASSERT_EQ(BeginEnrollmentProcedure(1, 2, enroll_callback), DL_CODE_OK);
  auto events = g_events.wait_for(9);
  wait_idle(enrollment_slot());
  EXPECT_EQ(test::codes_of(events), (std::vector<int>{DL_EVT_WAIT_FINGER, DL_EVT_FINGER_CAPTURED, DL_CODE_OK,
                                                      DL_EVT_WAIT_FINGER, DL_CODE_FAKE_FINGER, DL_CODE_FAKE_FINGER,
                                                      DL_EVT_WAIT_FINGER, DL_EVT_FINGER_CAPTURED, DL_EVT_ENROLL_DONE}));
  EXPECT_FALSE(events[4].image_pointer);
  EXPECT_EQ(events[5].image, press_image(50));
  // Two steps took three enroll requests because the fake press was repeated.
  EXPECT_EQ(count_sent(CMD_ENROLL_REQUEST), 3u);
}

TEST_F(ProcedureTest, NoStepsEndsAtOnceAndClosesTheReader) {
  // Zero steps gives one DL_CODE_ERROR with no image. The reader is then closed after a
  // device-status command with 0.
  ASSERT_EQ(BeginEnrollmentProcedure(1, 0, enroll_callback), DL_CODE_OK);
  auto events = g_events.wait_for(1);
  wait_idle(enrollment_slot());
  EXPECT_EQ(test::codes_of(events), std::vector<int>{DL_CODE_ERROR});
  EXPECT_FALSE(events[0].image_pointer);
  EXPECT_EQ(DeviceHandle.load(), nullptr);
  const auto sent = device_->requests();
  EXPECT_EQ(sent.back().code(), CMD_CHANGE_DEV_STATUS);
  EXPECT_EQ(sent.back().command[3], 0);
}

TEST_F(ProcedureTest, AFailedPressReportsTwoThenTheLastResultAndClosesTheReader) {
  // An unknown-command answer while checking the press fails the step.
  script_.queue(CMD_CHECK_ENROLL_STATUS, status_reply(CMD_CHECK_ENROLL_STATUS, CODE_UNKNOWN_CMD));
  ASSERT_EQ(BeginEnrollmentProcedure(1, 3, enroll_callback), DL_CODE_OK);
  auto events = g_events.wait_for(3);
  wait_idle(enrollment_slot());
  EXPECT_EQ(test::codes_of(events), (std::vector<int>{DL_EVT_WAIT_FINGER, DL_CODE_ERROR, DL_CODE_ERROR}));
  // The pause after the failure, then the LEDs settle (first attempt after 500 ms) before the final report.
  EXPECT_EQ(events[2].time_ms - events[1].time_ms, 2500u);
  // A failed run closes the reader, unlike a successful one.
  EXPECT_EQ(DeviceHandle.load(), nullptr);
}

TEST_F(ProcedureTest, ASecondEnrollmentIsRefusedAndTheFirstKeepsItsOwnFinger) {
  // Parks the first run at its press check so the second start arrives while it runs.
  script_.hold(CMD_CHECK_ENROLL_STATUS, gate_);
  ASSERT_EQ(BeginEnrollmentProcedure(3, 1, enroll_callback), DL_CODE_OK);
  ASSERT_TRUE(gate_.wait_for_waiter());
  // The start is refused whether or not a callback is given, and the running enrollment keeps
  // finger 3 in every enroll request.
  EXPECT_EQ(BeginEnrollmentProcedure(5, 1, other_enroll_callback), DL_CODE_ERROR);
  EXPECT_EQ(BeginEnrollmentProcedure(5, 1, nullptr), DL_CODE_ERROR);
  gate_.open();
  auto events = g_events.wait_for(3);
  wait_idle(enrollment_slot());
  EXPECT_EQ(test::codes_of(events), (std::vector<int>{DL_EVT_WAIT_FINGER, DL_EVT_FINGER_CAPTURED, DL_EVT_ENROLL_DONE}));
  EXPECT_TRUE(g_others.codes().empty());
  for (const auto& r : device_->requests())
    if (r.code() == CMD_ENROLL_REQUEST) {
      EXPECT_EQ(r.command[3], 3);
    }
  // Once it has ended, a new one may start.
  EXPECT_EQ(BeginEnrollmentProcedure(5, 0, other_enroll_callback), DL_CODE_OK);
  g_others.wait_for(1);
}

TEST_F(ProcedureTest, AVerifyIsRefusedWhileAnEnrollmentWaitsForThePress) {
  script_.hold(CMD_CHECK_ENROLL_STATUS, gate_);
  ASSERT_EQ(BeginEnrollmentProcedure(3, 1, enroll_callback), DL_CODE_OK);
  ASSERT_TRUE(gate_.wait_for_waiter());
  // An enrollment in progress blocks a verification too, and no identify request is sent.
  EXPECT_EQ(BeginVerifyProcedure(other_verify_callback), DL_CODE_ERROR);
  gate_.open();
  auto events = g_events.wait_for(3);
  wait_idle(enrollment_slot());
  EXPECT_EQ(test::codes_of(events), (std::vector<int>{DL_EVT_WAIT_FINGER, DL_EVT_FINGER_CAPTURED, DL_EVT_ENROLL_DONE}));
  EXPECT_TRUE(g_others.codes().empty());
  EXPECT_EQ(count_sent(CMD_IDENTIFY_REQUEST), 0u);
}

TEST_F(ProcedureTest, AnEnrollmentIsRefusedWhileAVerifyWaitsForTheFinger) {
  // The card stays busy, and one poll is parked at polling_ so the run is mid-identification.
  script_.always(CMD_CHECK_IDENTIFY_STATUS, status_reply(CMD_CHECK_IDENTIFY_STATUS, CODE_BUSY));
  script_.hold(CMD_CHECK_IDENTIFY_STATUS, polling_);
  ASSERT_EQ(BeginVerifyProcedure(verify_callback), DL_CODE_OK);
  ASSERT_TRUE(polling_.wait_for_waiter());
  EXPECT_EQ(BeginEnrollmentProcedure(3, 1, other_enroll_callback), DL_CODE_ERROR);
  // StopVerifyProcedure runs on its own thread because it waits for the parked poll to stop. The
  // cancelling report, the second event, arrives before the gate opens.
  std::thread canceller([] { StopVerifyProcedure(); });
  g_events.wait_for(2);
  polling_.open();
  canceller.join();
  g_events.wait_for(3);
  wait_idle(verification_slot());
  EXPECT_TRUE(g_others.codes().empty());
  EXPECT_EQ(count_sent(CMD_ENROLL_REQUEST), 0u);
}

TEST_F(ProcedureTest, CancelWhileWaitingForThePressReportsEightThenTwenty) {
  // Endless busy answers keep the run polling its press check.
  script_.always(CMD_CHECK_ENROLL_STATUS, status_reply(CMD_CHECK_ENROLL_STATUS, CODE_BUSY));
  ASSERT_EQ(BeginEnrollmentProcedure(1, 3, enroll_callback), DL_CODE_OK);
  g_events.wait_for(1);  // 18: the card waits for the finger
  // Two more requests show the poll is under way before the stop.
  ASSERT_TRUE(device_->wait_for_requests(device_->requests().size() + 2));
  EXPECT_EQ(StopEnrollmentProcedure(), DL_CODE_OK);
  auto events = g_events.wait_for(3);
  wait_idle(enrollment_slot());
  EXPECT_EQ(test::codes_of(events), (std::vector<int>{DL_EVT_WAIT_FINGER, DL_CODE_CANCELING, DL_EVT_CANCELLED}));
  // DL_EVT_CANCELLED follows the cancelling report by 2000 ms, and a cancelled enrollment leaves
  // the reader open.
  EXPECT_EQ(events[2].time_ms - events[1].time_ms, 2000u);
  EXPECT_NE(DeviceHandle.load(), nullptr);
  // The cancel went out after the poll had stopped, and only once.
  const auto sent = codes_sent();
  EXPECT_EQ(sent.back(), CMD_CANCEL);
  EXPECT_EQ(count_sent(CMD_CANCEL), 1u);
  // CommandInProgress is back at 0 once the run is idle.
  EXPECT_EQ(CommandInProgress.load(), 0);
}

TEST_F(ProcedureTest, CancelWhileTheCaptureStartsEndsAsAFailure) {
  // The enroll request stays busy, so the cancel lands while the capture is starting.
  script_.always(CMD_ENROLL_REQUEST, status_reply(CMD_ENROLL_REQUEST, CODE_BUSY));
  ASSERT_EQ(BeginEnrollmentProcedure(1, 3, enroll_callback), DL_CODE_OK);
  ASSERT_TRUE(device_->wait_for_requests(4));
  DoCancel();  // its own request may find the reader already closed by the procedure
  auto events = g_events.wait_for(1);
  wait_idle(enrollment_slot());
  // A cancel at this point yields one DL_CODE_ERROR and a closed reader, with no cancelling
  // report.
  EXPECT_EQ(test::codes_of(events), std::vector<int>{DL_CODE_ERROR});
  EXPECT_EQ(DeviceHandle.load(), nullptr);
}

TEST_F(ProcedureTest, ACancelIsNotLostToAPollThatStartsWhileDoCancelWaits) {
  // The card stays busy for a long while, then accepts the press.
  for (int i = 0; i < 2000; ++i)
    script_.queue(CMD_CHECK_ENROLL_STATUS, status_reply(CMD_CHECK_ENROLL_STATUS, CODE_BUSY));
  CommandInProgress.store(1);  // an earlier poll still winding down
  std::thread canceller([] { DoCancel(); });
  while (CancelRequested.load() == 0) std::this_thread::yield();
  unsigned char result = 0;
  std::thread poller([&] { result = CheckEnrollStatus(); });  // clears the flag as it starts
  poller.join();
  canceller.join();
  // 8 is the cancelling result. The cancel raised before the poll started still ended it after
  // fewer than 2000 polls, and DoCancel's cancel request went out last.
  EXPECT_EQ(result, 8);
  EXPECT_LT(count_sent(CMD_CHECK_ENROLL_STATUS), 2000u);
  EXPECT_EQ(codes_sent().back(), CMD_CANCEL);
}

TEST_F(ProcedureTest, ClosingTheReaderAndFreeingTheImageUnderARunningEnrollmentIsSafe) {
  script_.hold(CMD_CHECK_ENROLL_STATUS, gate_);
  // One press image is queued for the first step's image read.
  script_.queue(CMD_GET_ENROLL_IMAGE, test::data_reply(press_image(7)));
  ASSERT_EQ(BeginEnrollmentProcedure(1, 2, enroll_callback), DL_CODE_OK);
  ASSERT_TRUE(gate_.wait_for_waiter());
  EXPECT_EQ(CompleteEnrollmentProcedure(), DL_CODE_OK);  // the running procedure keeps its own image
  EXPECT_TRUE(enrollment_slot().running());
  // The handle the procedure is waiting on closes once the card has answered:
  // the press it took is reported, and its image, asked of a closed reader,
  // ends the run as a failure (a final report with no image).
  EXPECT_EQ(DeviceDisConnection(), 1);
  gate_.open();
  auto events = g_events.wait_for(3);
  wait_idle(enrollment_slot());
  EXPECT_EQ(test::codes_of(events), (std::vector<int>{DL_EVT_WAIT_FINGER, DL_EVT_FINGER_CAPTURED, DL_CODE_OK}));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_FALSE(events[2].image_pointer);
  // No image request reached the device: the closed reader ended the run before it.
  EXPECT_EQ(count_sent(CMD_GET_ENROLL_IMAGE), 0u);
  EXPECT_EQ(DeviceHandle.load(), nullptr);
}

TEST_F(ProcedureTest, SmartCardEnrollmentConnectsSetsTheStatusAndSizes) {
  devices_.clear();  // the connect finds its own reader
  auto& device = add_device();
  // The firmware reply holds 'J' and 'C' at text offsets 9 and 10, with zeroes elsewhere; every
  // other request goes to script_.
  device.set_responder([this](const test::RecordedRequest& r) -> ScriptedReply {
    if (r.code() == CMD_GET_FIRMWARE_VERSION) {
      std::vector<std::uint8_t> version(129, 0);
      version[1 + 9] = 'J';
      version[1 + 10] = 'C';
      return test::data_reply(version);
    }
    return script_.answer(r);
  });
  int width = 0, height = 0;
  // The call connects, hands back the 8 × 6 size from the scripted size query, and starts the
  // enrollment.
  ASSERT_EQ(SmartCard_Enrollment(1, 1, &width, &height, enroll_callback), DL_CODE_OK);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  g_events.wait_for(3);
  wait_idle(enrollment_slot());
  bool status_set = false;
  // Looks for a device-status command carrying 1.
  for (const auto& r : device.requests()) status_set |= r.code() == CMD_CHANGE_DEV_STATUS && r.command[3] == 1;
  EXPECT_TRUE(status_set);
  // A null width is refused. With no device left, the connection fails and the call returns
  // DL_CODE_ERROR.
  EXPECT_EQ(SmartCard_Enrollment(1, 1, nullptr, &height, enroll_callback), DL_CODE_ERROR);
  devices_.clear();
  EXPECT_EQ(SmartCard_Enrollment(1, 1, &width, &height, enroll_callback), DL_CODE_ERROR);  // no reader to connect to
}

// ---- Verification ----------------------------------------------------------

TEST_F(ProcedureTest, VerifyReportsTheMatchedFingerAndItsImage) {
  // The status carries finger 3 as its payload.
  script_.queue(CMD_CHECK_IDENTIFY_STATUS, status_reply(CMD_CHECK_IDENTIFY_STATUS, CODE_MATCH, {3}));
  script_.always(CMD_GET_IDENTIFY_IMAGE, test::data_reply(press_image(90)));
  // The image read is answered with the queued OK status and then with the press image.
  script_.queue(CMD_GET_IDENTIFY_IMAGE, status_reply(CMD_GET_IDENTIFY_IMAGE, CODE_OK));
  ASSERT_EQ(BeginVerifyProcedure(verify_callback), DL_CODE_OK);
  auto events = g_events.wait_for(2);
  wait_idle(verification_slot());
  ASSERT_EQ(test::codes_of(events), (std::vector<int>{DL_EVT_WAIT_FINGER, DL_CODE_MATCH}));
  // The waiting report carries no finger; the match carries finger 3 and the image.
  EXPECT_FALSE(events[0].has_finger);
  EXPECT_TRUE(events[1].has_finger);
  EXPECT_EQ(events[1].finger, 3);
  EXPECT_EQ(events[1].image, press_image(90));
  EXPECT_NE(DeviceHandle.load(), nullptr);
  EXPECT_EQ(codes_sent().back(), CMD_CHANGE_LEDS_STATUS);
  // The procedure has ended: DoCancel no longer calls its callback.
  EXPECT_EQ(DoCancel(), DL_CODE_OK);
  EXPECT_EQ(g_events.codes().size(), 2u);
  EXPECT_EQ(CompleteVerifyProcedure(), DL_CODE_OK);
}

TEST_F(ProcedureTest, VerifyEndsWithTheIdentificationFailure) {
  // The identification request itself fails.
  script_.queue(CMD_IDENTIFY_REQUEST, status_reply(CMD_IDENTIFY_REQUEST, CODE_ERROR));
  ASSERT_EQ(BeginVerifyProcedure(verify_callback), DL_CODE_OK);
  auto events = g_events.wait_for(2);
  wait_idle(verification_slot());
  EXPECT_EQ(test::codes_of(events), (std::vector<int>{DL_EVT_WAIT_FINGER, DL_CODE_ERROR}));
  // The failure report still carries a finger pointer but no image. The log names both the
  // function and the command.
  EXPECT_TRUE(events[1].has_finger);
  EXPECT_FALSE(events[1].image_pointer);
  EXPECT_EQ(log_texts(), std::vector<std::string>{"DoIdentifyRequest(CMD_IDENTIFY_REQUEST) : CODE_ERROR"});
}

// A caller waits for the final report: the run ends with one even when its
// size query or its image read fails.
TEST_F(ProcedureTest, VerifyEndsWithAFailureReportWhenTheSizeQueryFails) {
  // A failed size query ends the run with a single DL_CODE_ERROR, before any waiting report.
  script_.queue(CMD_QUERY_SIZE, status_reply(CMD_QUERY_SIZE, CODE_ERROR));
  ASSERT_EQ(BeginVerifyProcedure(verify_callback), DL_CODE_OK);
  auto events = g_events.wait_for(1);
  wait_idle(verification_slot());
  EXPECT_EQ(test::codes_of(events), (std::vector<int>{DL_CODE_ERROR}));
}

TEST_F(ProcedureTest, VerifyEndsWithAFailureReportWhenTheImageReadFails) {
  script_.queue(CMD_CHECK_IDENTIFY_STATUS, status_reply(CMD_CHECK_IDENTIFY_STATUS, CODE_MATCH, {3}));
  // A match whose image read fails is reported as DL_CODE_ERROR without an image.
  script_.queue(CMD_GET_IDENTIFY_IMAGE, status_reply(CMD_GET_IDENTIFY_IMAGE, CODE_ERROR));
  ASSERT_EQ(BeginVerifyProcedure(verify_callback), DL_CODE_OK);
  auto events = g_events.wait_for(2);
  wait_idle(verification_slot());
  EXPECT_EQ(test::codes_of(events), (std::vector<int>{DL_EVT_WAIT_FINGER, DL_CODE_ERROR}));
  EXPECT_FALSE(events[1].image_pointer);
}

TEST_F(ProcedureTest, CancelDuringIdentificationReportsEightOnTheCancellingThreadThenTwenty) {
  script_.always(CMD_CHECK_IDENTIFY_STATUS, status_reply(CMD_CHECK_IDENTIFY_STATUS, CODE_BUSY));
  script_.hold(CMD_CHECK_IDENTIFY_STATUS, polling_);
  ASSERT_EQ(BeginVerifyProcedure(verify_callback), DL_CODE_OK);
  ASSERT_TRUE(polling_.wait_for_waiter());
  EXPECT_EQ(BeginVerifyProcedure(other_verify_callback), DL_CODE_ERROR);  // the running one keeps its callback
  // Its own result is not checked: once the identification has stopped, the
  // procedure settles the LEDs while DoCancel sends its cancel.
  std::thread canceller([] { StopVerifyProcedure(); });
  // DoCancel has told the procedure (8) and waits for the poll to stop.
  auto events = g_events.wait_for(2);
  // Still 1: the parked poll has not returned.
  EXPECT_EQ(CommandInProgress.load(), 1);
  polling_.open();
  canceller.join();
  events = g_events.wait_for(3);
  wait_idle(verification_slot());
  ASSERT_EQ(test::codes_of(events), (std::vector<int>{DL_EVT_WAIT_FINGER, DL_CODE_CANCELING, DL_EVT_CANCELLED}));
  EXPECT_FALSE(events[1].has_finger);
  // The cancelling report comes from the cancelling thread and the cancelled one from the
  // procedure thread; only the latter carries a finger pointer.
  EXPECT_NE(events[1].thread, events[2].thread);
  EXPECT_TRUE(events[2].has_finger);
  EXPECT_TRUE(g_others.codes().empty());
  const auto sent = codes_sent();
  const auto cancel = std::find(sent.begin(), sent.end(), CMD_CANCEL);
  ASSERT_NE(cancel, sent.end());
  // No identification poll follows the cancel request.
  EXPECT_EQ(std::find(cancel, sent.end(), CMD_CHECK_IDENTIFY_STATUS), sent.end());
  EXPECT_EQ(CommandInProgress.load(), 0);
}

// A cancel that arrives while the procedure is between identifications (here:
// while its caller handles the waiting report) is not lost to the next
// identification, which clears the flag as it starts: DoCancel holds its
// cancel until the run has seen it, instead of sending it to an idle card.
std::atomic<bool> g_cancel_returned{false};
// Started inside the callback, so the test joins it once the run is idle.
std::thread g_canceller;
void DL_CALL cancel_on_first_wait(unsigned char* code, unsigned char* finger, unsigned char* image) {
  g_events.record(*code, finger, image);
  // Acts only on the first report, and only if it is the waiting one.
  if (*code != DL_EVT_WAIT_FINGER || g_events.codes().size() != 1) return;
  g_canceller = std::thread([] {
    StopVerifyProcedure();
    g_cancel_returned = true;
  });
  // This blocks the procedure thread until the cancelling report arrives, so the run cannot start
  // its next identification before DoCancel has acted.
  g_events.wait_for(2);  // 8: DoCancel has raised the flag and told the run
  // Give a DoCancel that does not wait for the run time to send its cancel
  // and return: it ticks on the library's clock, so this takes no real time.
  const std::uint64_t told = clock().now_ms();
  while (!g_cancel_returned && clock().now_ms() < told + 500) std::this_thread::yield();
}

TEST_F(ProcedureTest, ACancelBetweenIdentificationsStopsTheNextOne) {
  // Cleared because an earlier run may have left it set.
  g_cancel_returned = false;
  script_.always(CMD_CHECK_IDENTIFY_STATUS, status_reply(CMD_CHECK_IDENTIFY_STATUS, CODE_BUSY));
  ASSERT_EQ(BeginVerifyProcedure(cancel_on_first_wait), DL_CODE_OK);
  auto events = g_events.wait_for(3);
  if (events.size() < 3) StopVerifyProcedure();  // the run waits for a finger: free it
  wait_idle(verification_slot());
  g_canceller.join();
  // The same ending as a cancel mid-poll: waiting, cancelling, cancelled, with no poll after the
  // cancel request.
  EXPECT_EQ(test::codes_of(events), (std::vector<int>{DL_EVT_WAIT_FINGER, DL_CODE_CANCELING, DL_EVT_CANCELLED}));
  const auto sent = codes_sent();
  const auto cancel = std::find(sent.begin(), sent.end(), CMD_CANCEL);
  ASSERT_NE(cancel, sent.end());
  EXPECT_EQ(std::find(cancel, sent.end(), CMD_CHECK_IDENTIFY_STATUS), sent.end());
  EXPECT_EQ(CommandInProgress.load(), 0);
}

TEST_F(ProcedureTest, VerifyRefusesANullCallback) { EXPECT_EQ(BeginVerifyProcedure(nullptr), DL_CODE_ERROR); }

// ---- Deletion and issuing ---------------------------------------------------

TEST_F(ProcedureTest, DeletingAllSlotsReportsOnceAndSettlesTheLeds) {
  // A deletion that starts returns DL_CODE_ERROR, the 2 that the concurrency test counts as
  // started.
  ASSERT_EQ(BeginDeleteEnrolledFingerProcedure(result_callback), DL_CODE_ERROR);
  auto events = g_events.wait_for(1);
  wait_idle(deletion_slot());
  EXPECT_EQ(test::codes_of(events), std::vector<int>{DL_CODE_OK});
  // Deleting all slots sends five deletions, reports once with DL_CODE_OK, ends with an LED
  // command and keeps the reader open.
  EXPECT_EQ(count_sent(CMD_DELETE_FINGER), 5u);
  EXPECT_EQ(codes_sent().back(), CMD_CHANGE_LEDS_STATUS);
  EXPECT_NE(DeviceHandle.load(), nullptr);
}

TEST_F(ProcedureTest, AFailedDeletionStopsTheSequenceAndReportsItsResult) {
  script_.queue(CMD_DELETE_FINGER, status_reply(CMD_DELETE_FINGER, CODE_OK));
  script_.queue(CMD_DELETE_FINGER, status_reply(CMD_DELETE_FINGER, CODE_OK));
  script_.queue(CMD_DELETE_FINGER, status_reply(CMD_DELETE_FINGER, CODE_ERROR));
  // With 255 the procedure sends several deletions. The third one fails, no more follow, and its
  // result is the single report.
  ASSERT_EQ(BeginDeleteEnrolledByFingerIdProcedure(255, result_callback), DL_CODE_ERROR);
  auto events = g_events.wait_for(1);
  wait_idle(deletion_slot());
  EXPECT_EQ(test::codes_of(events), std::vector<int>{DL_CODE_ERROR});
  EXPECT_EQ(count_sent(CMD_DELETE_FINGER), 3u);
}

TEST_F(ProcedureTest, OnlyOneOfManySimultaneousStartsRuns) {
  // The held deletion keeps the first run going while the others try to start.
  script_.hold(CMD_DELETE_FINGER, gate_);
  std::atomic<int> started{0}, refused{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&, i] {
      // Even threads start a delete-all and odd ones a single deletion of finger 2.
      const unsigned char result = i % 2 == 0 ? BeginDeleteEnrolledFingerProcedure(result_callback)
                                              : BeginDeleteEnrolledByFingerIdProcedure(2, result_callback);
      (result == 2 ? started : refused)++;
    });
  for (auto& t : callers) t.join();
  // Exactly one start succeeds across both entry points and the other seven are refused; only one
  // report follows.
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(refused.load(), 7);
  gate_.open();
  g_events.wait_for(1);
  wait_idle(deletion_slot());
  EXPECT_EQ(g_events.codes().size(), 1u);
}

TEST_F(ProcedureTest, ADeletionStartedWhileOneRunsIsRefusedWithSixteen) {
  script_.hold(CMD_DELETE_FINGER, gate_);
  ASSERT_EQ(BeginDeleteEnrolledByFingerIdProcedure(4, result_callback), DL_CODE_ERROR);
  ASSERT_TRUE(gate_.wait_for_waiter());
  // Refusals answer DL_CODE_PROCEDURE_RUNNING, and the running deletion keeps its finger 4.
  EXPECT_EQ(BeginDeleteEnrolledByFingerIdProcedure(1, other_result_callback), DL_CODE_PROCEDURE_RUNNING);
  EXPECT_EQ(BeginDeleteEnrolledFingerProcedure(other_result_callback), DL_CODE_PROCEDURE_RUNNING);
  gate_.open();
  g_events.wait_for(1);
  wait_idle(deletion_slot());
  EXPECT_TRUE(g_others.codes().empty());
  for (const auto& r : device_->requests())
    if (r.code() == CMD_DELETE_FINGER) {
      EXPECT_EQ(r.command[3], 4);
    }
  // A null callback also gets DL_CODE_PROCEDURE_RUNNING, here with the slot idle.
  EXPECT_EQ(BeginDeleteEnrolledFingerProcedure(nullptr), DL_CODE_PROCEDURE_RUNNING);
}

TEST_F(ProcedureTest, IssuingReportsItsResultThenClosesTheReader) {
  // Held so the second start arrives while issuing runs.
  script_.hold(CMD_ISSUE_CARD, gate_);
  ASSERT_EQ(BeginIssueCardProcedure(result_callback), DL_CODE_ERROR);
  ASSERT_TRUE(gate_.wait_for_waiter());
  EXPECT_EQ(BeginIssueCardProcedure(other_result_callback), DL_CODE_PROCEDURE_RUNNING);
  gate_.open();
  auto events = g_events.wait_for(1);
  wait_idle(issuing_slot());
  EXPECT_EQ(test::codes_of(events), std::vector<int>{DL_CODE_OK});
  // Issuing reports DL_CODE_OK once, then closes the reader after a device-status command with 0.
  EXPECT_EQ(DeviceHandle.load(), nullptr);
  const auto sent = device_->requests();
  EXPECT_EQ(sent.back().code(), CMD_CHANGE_DEV_STATUS);
  EXPECT_EQ(sent.back().command[3], 0);
  // As with deletion, a null callback is answered with DL_CODE_PROCEDURE_RUNNING.
  EXPECT_EQ(BeginIssueCardProcedure(nullptr), DL_CODE_PROCEDURE_RUNNING);
}

}  // namespace
}  // namespace dactyl::link
