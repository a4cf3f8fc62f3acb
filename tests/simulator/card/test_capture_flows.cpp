// Enrollment, verification, identification, the image check and image
// upload, driven request by request as the library drives them.
#include <gtest/gtest.h>

#include "card_harness.h"
#include "protocol/commands.h"

namespace dactyl::sim::test {
namespace {

using protocol::CMD_CANCEL, protocol::CMD_CHECK_ENROLL_STATUS, protocol::CMD_CHECK_IDENTIFY_STATUS,
    protocol::CMD_CHECK_IMAGE, protocol::CMD_CHECK_VERIFY_STATUS, protocol::CMD_DELETE_FINGER,
    protocol::CMD_ENROLL_REQUEST, protocol::CMD_ENTER_TEST_MODE, protocol::CMD_ENTER_WOE, protocol::CMD_EXIT_TEST_MODE,
    protocol::CMD_EXIT_WOE, protocol::CMD_FINGER_STATUS, protocol::CMD_GET_BUFFER_IMAGE,
    protocol::CMD_GET_CURRENT_IMAGE, protocol::CMD_GET_ENROLL_IMAGE, protocol::CMD_GET_IDENTIFY_IMAGE,
    protocol::CMD_GET_VERIFY_IMAGE, protocol::CMD_IDENTIFY_REQUEST, protocol::CMD_QUERY_ENROLL_AMOUNT,
    protocol::CMD_READ_WOE_STATUS, protocol::CMD_SEND_IMAGE, protocol::CMD_VERIFY_REQUEST, protocol::CODE_BUSY,
    protocol::CODE_CANCELING, protocol::CODE_ERROR, protocol::CODE_FAKE_FINGER, protocol::CODE_FINGER_STATE_13,
    protocol::CODE_FINGER_STATE_15, protocol::CODE_MATCH, protocol::CODE_NOT_MATCH, protocol::CODE_OK;

// Helpers that replay the library's request sequences against a simulated card. status yields a
// reply's status byte, poll the final reply, ask a whole reply and image a picture, while time_ is
// advanced by hand.
class CaptureFlows : public CardHarness {
 protected:
  // One enrollment step of `finger_id` into slot `slot`; the card's final status.
  std::uint8_t enroll_step(std::uint8_t slot, std::uint32_t finger_id) {
    // The slot goes in command byte 3. The finger is pressed only after arming, and byte 1 of the
    // poll's reply is the step's status.
    EXPECT_EQ(status(CMD_ENROLL_REQUEST, 0, {{3, slot}}), CODE_OK);
    card_->press(finger_id);
    return poll(CMD_CHECK_ENROLL_STATUS, 0).data.at(1);
  }
  void enroll(std::uint8_t slot, std::uint32_t finger_id, int steps = 3) {
    // ASSERT returns from this helper at the first failed step; the calling test goes on unless it
    // checks for a fatal failure.
    for (int i = 0; i < steps; ++i) ASSERT_EQ(enroll_step(slot, finger_id), CODE_OK);
  }
  // DoIdentifyRequest's requests; the final reply of the status poll.
  Reply identify() {
    EXPECT_EQ(status(CMD_IDENTIFY_REQUEST, 0), CODE_OK);
    return poll(CMD_CHECK_IDENTIFY_STATUS, 0);
  }
  // DoVerifyRequest's four phases; the verdict.
  std::uint8_t verify(std::uint8_t slot) {
    // Stage 0 arms verification of the slot and the stage-1 poll waits for the capture. Then stage
    // 0 and a stage-1 poll of CMD_CHECK_VERIFY_STATUS give the verdict in byte 1.
    EXPECT_EQ(status(CMD_VERIFY_REQUEST, 0, {{3, slot}}), CODE_OK);
    EXPECT_EQ(poll(CMD_VERIFY_REQUEST, 1, {{3, slot}}).data.at(1), CODE_OK);
    EXPECT_EQ(status(CMD_CHECK_VERIFY_STATUS, 0, {{3, slot}}), CODE_OK);
    return poll(CMD_CHECK_VERIFY_STATUS, 1, {{3, slot}}).data.at(1);
  }
};

TEST_F(CaptureFlows, EnrollmentWaitsForTheFingerThenStoresATemplate) {
  ASSERT_EQ(status(CMD_ENROLL_REQUEST, 0, {{3, 2}}), CODE_OK);
  EXPECT_EQ(status(CMD_CHECK_ENROLL_STATUS, 0), CODE_BUSY);
  // With no finger pressed, the enrollment stays busy even after 5 s.
  time_.advance(5000);
  EXPECT_EQ(status(CMD_CHECK_ENROLL_STATUS, 0), CODE_BUSY);  // no finger, however long

  card_->press(5);
  EXPECT_EQ(status(CMD_CHECK_ENROLL_STATUS, 0), CODE_BUSY);  // capturing
  // The capture completes once capture_ms has passed since the press.
  time_.advance(config_.timing.capture_ms);
  EXPECT_EQ(status(CMD_CHECK_ENROLL_STATUS, 0), CODE_OK);
  EXPECT_EQ(status(CMD_CHECK_ENROLL_STATUS, 0), CODE_OK);  // the result repeats; stored once
  // Byte 2 of the amount reply is the number of templates in slot 2, here 1.
  EXPECT_EQ(ask(CMD_QUERY_ENROLL_AMOUNT, 0, {{3, 2}}).data[2], 1);

  // The enrollment picture is the capture, stuck pixels and all.
  auto picture = image(CMD_GET_ENROLL_IMAGE);
  ASSERT_EQ(picture.size(), config_.image_bytes());
  // pixel reads the picture as 160 pixels wide, and each configured stuck pixel must show its
  // fixed value.
  for (const auto& d : config_.effective_defects()) EXPECT_EQ(pixel(picture, 160, d.row, d.column), d.value);
}

TEST_F(CaptureFlows, ATouchServesOneCaptureOnly) {
  // One step with finger 5, which stays on the sensor afterwards.
  enroll(1, 5, 1);
  ASSERT_EQ(status(CMD_ENROLL_REQUEST, 0, {{3, 1}}), CODE_OK);
  time_.advance(1000);
  EXPECT_EQ(status(CMD_CHECK_ENROLL_STATUS, 0), CODE_BUSY);  // the finger was not pressed again
  EXPECT_EQ(status(CMD_FINGER_STATUS, 0), CODE_OK);          // though it still lies on the sensor
  card_->lift();
  EXPECT_EQ(status(CMD_FINGER_STATUS, 0), CODE_FINGER_STATE_13);  // waiting for a finger
}

TEST_F(CaptureFlows, SlotCapacityFollowsTheFirmwareText) {
  for (auto [firmware, capacity] : {std::pair{"DactylFW-KS-V1.00", 8}, std::pair{"DactylFW-KS-56SH", 16}}) {
    CardConfig config;
    config.firmware_text = firmware;
    // Zero timings let each step finish without advancing the clock.
    config.timing = {0, 0, 0};
    start(config);
    // Filling the slot takes exactly its capacity; after that, a further enrollment request is
    // refused.
    enroll(4, 9, capacity);
    EXPECT_EQ(status(CMD_ENROLL_REQUEST, 0, {{3, 4}}), CODE_ERROR) << firmware;
    EXPECT_EQ(ask(CMD_QUERY_ENROLL_AMOUNT, 0, {{3, 4}}).data[2], capacity);
  }
  // The option that picks the build by what it keeps.
  CardConfig config;
  // Only 8 and 16 are accepted, and each switches firmware_text to the matching build. A rejected
  // value leaves the setting as it was.
  EXPECT_TRUE(config.set_templates_per_slot(16));
  EXPECT_EQ(config.templates_per_slot(), 16);
  EXPECT_EQ(config.firmware_text, kLargeCapacityFirmwareText);
  EXPECT_FALSE(config.set_templates_per_slot(12));
  EXPECT_EQ(config.templates_per_slot(), 16);  // unchanged
  EXPECT_TRUE(config.set_templates_per_slot(8));
  EXPECT_EQ(config.firmware_text, kDefaultFirmwareText);
}

TEST_F(CaptureFlows, FakeFingerIsRejectedAndItsPictureKept) {
  ASSERT_EQ(status(CMD_ENROLL_REQUEST, 0, {{3, 1}}), CODE_OK);
  card_->press_fake();
  // A fake press ends the step with CODE_FAKE_FINGER and stores nothing.
  EXPECT_EQ(poll(CMD_CHECK_ENROLL_STATUS, 0).data[1], CODE_FAKE_FINGER);
  EXPECT_EQ(ask(CMD_QUERY_ENROLL_AMOUNT, 0, {{3, 1}}).data[2], 0);
  EXPECT_EQ(image(CMD_GET_ENROLL_IMAGE).size(), config_.image_bytes());
  EXPECT_EQ(enroll_step(1, 5), CODE_OK);  // the step is simply repeated
}

TEST_F(CaptureFlows, CancelEndsTheWaitWithCanceling) {
  ASSERT_EQ(status(CMD_ENROLL_REQUEST, 0, {{3, 1}}), CODE_OK);
  EXPECT_EQ(status(CMD_CHECK_ENROLL_STATUS, 0), CODE_BUSY);
  // A cancel while waiting makes the next check report CODE_CANCELING, even after a press, and
  // nothing is stored.
  EXPECT_EQ(poll(CMD_CANCEL, 0).data[1], CODE_OK);
  card_->press(5);
  EXPECT_EQ(status(CMD_CHECK_ENROLL_STATUS, 0), CODE_CANCELING);
  EXPECT_EQ(ask(CMD_QUERY_ENROLL_AMOUNT, 0, {{3, 1}}).data[2], 0);

  ASSERT_EQ(status(CMD_IDENTIFY_REQUEST, 0), CODE_OK);
  // A cancel straight after the identify request has the same effect.
  EXPECT_EQ(status(CMD_CANCEL, 0), CODE_OK);
  EXPECT_EQ(status(CMD_CHECK_IDENTIFY_STATUS, 0), CODE_CANCELING);
}

TEST_F(CaptureFlows, IdentificationFindsTheSlotAndTakesTheMatchingTime) {
  enroll(2, 5);
  enroll(4, 7);
  ASSERT_EQ(status(CMD_IDENTIFY_REQUEST, 0), CODE_OK);
  EXPECT_EQ(status(CMD_CHECK_IDENTIFY_STATUS, 0), CODE_BUSY);
  card_->press(7);
  EXPECT_EQ(status(CMD_CHECK_IDENTIFY_STATUS, 0), CODE_BUSY);
  // The verdict takes capture_ms plus match_ms from the press, so one millisecond short it is
  // still busy.
  time_.advance(config_.timing.capture_ms + config_.timing.match_ms - 1);
  EXPECT_EQ(status(CMD_CHECK_IDENTIFY_STATUS, 0), CODE_BUSY);
  time_.advance(1);
  auto reply = ask(CMD_CHECK_IDENTIFY_STATUS, 0);
  EXPECT_EQ(reply.data[1], CODE_MATCH);
  // Byte 2 names the matching slot, 4, where finger 7 was enrolled.
  EXPECT_EQ(reply.data[2], 4);

  card_->press(3);  // never enrolled
  EXPECT_EQ(identify().data[1], CODE_NOT_MATCH);
  card_->press_fake();
  // Identification answers a fake finger with CODE_NOT_MATCH, whereas verification reports
  // CODE_FAKE_FINGER.
  EXPECT_EQ(identify().data[1], CODE_NOT_MATCH);
  // The identification picture is the last capture.
  EXPECT_EQ(status(CMD_GET_IDENTIFY_IMAGE, 0), CODE_OK);
  EXPECT_EQ(image(CMD_GET_IDENTIFY_IMAGE).size(), config_.image_bytes());
}

TEST_F(CaptureFlows, VerificationAgainstOneSlot) {
  // Each verify call needs a fresh press, since a touch serves one capture only.
  enroll(3, 5);
  card_->press(5);
  EXPECT_EQ(verify(3), CODE_MATCH);
  card_->press(6);
  EXPECT_EQ(verify(3), CODE_NOT_MATCH);
  card_->press(5);
  EXPECT_EQ(verify(1), CODE_NOT_MATCH);  // an empty slot matches nothing
  card_->press_fake();
  EXPECT_EQ(verify(3), CODE_FAKE_FINGER);
  EXPECT_EQ(image(CMD_GET_VERIFY_IMAGE).size(), config_.image_bytes());
  // The check cannot start before the capture.
  ASSERT_EQ(status(CMD_VERIFY_REQUEST, 0, {{3, 3}}), CODE_OK);
  EXPECT_EQ(status(CMD_CHECK_VERIFY_STATUS, 0, {{3, 3}}), CODE_ERROR);
}

TEST_F(CaptureFlows, DeletionEmptiesOneSlotOrAll) {
  enroll(1, 5, 2);
  enroll(2, 6, 2);
  // Stage 1 with slot 1 empties just that slot; slot 2 keeps its two templates and still
  // identifies.
  EXPECT_EQ(status(CMD_DELETE_FINGER, 1, {{3, 1}}), CODE_OK);
  EXPECT_EQ(ask(CMD_QUERY_ENROLL_AMOUNT, 0, {{3, 1}}).data[2], 0);
  EXPECT_EQ(ask(CMD_QUERY_ENROLL_AMOUNT, 0, {{3, 2}}).data[2], 2);
  card_->press(6);
  EXPECT_EQ(identify().data[2], 2);
  // Slot 0xFF clears slot 2 too, so finger 6 no longer matches.
  EXPECT_EQ(status(CMD_DELETE_FINGER, 1, {{3, 0xFF}}), CODE_OK);
  card_->press(6);
  EXPECT_EQ(identify().data[1], CODE_NOT_MATCH);
}

TEST_F(CaptureFlows, AutoPressCapturesWheneverTheCardWaits) {
  // Every waiting capture is served by finger 5 without explicit presses, and the finger lifts
  // after each one.
  card_->set_auto_press(5);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(status(CMD_ENROLL_REQUEST, 0, {{3, 1}}), CODE_OK);
    EXPECT_EQ(poll(CMD_CHECK_ENROLL_STATUS, 0).data[1], CODE_OK);
  }
  EXPECT_EQ(status(CMD_FINGER_STATUS, 0), CODE_FINGER_STATE_15);  // it lifted again
  auto reply = identify();
  EXPECT_EQ(reply.data[1], CODE_MATCH);
  EXPECT_EQ(reply.data[2], 1);
  // Once auto press is cleared, the identification is left waiting.
  card_->set_auto_press(std::nullopt);
  ASSERT_EQ(status(CMD_IDENTIFY_REQUEST, 0), CODE_OK);
  time_.advance(1000);
  EXPECT_EQ(status(CMD_CHECK_IDENTIFY_STATUS, 0), CODE_BUSY);
}

TEST_F(CaptureFlows, ImageCheckReportsQualityOrFake) {
  // Stage 0 is busy until a finger is on the sensor. Stage 1 then gives the status with quality
  // byte 80, or CODE_FAKE_FINGER for a fake.
  EXPECT_EQ(status(CMD_CHECK_IMAGE, 0), CODE_BUSY);
  card_->press(5);
  auto first = poll(CMD_CHECK_IMAGE, 0);
  EXPECT_EQ(first.data[1], CODE_OK);
  auto result = ask(CMD_CHECK_IMAGE, 1);
  EXPECT_EQ(result.data[1], CODE_OK);
  EXPECT_EQ(result.data[2], 80);
  card_->press_fake();
  EXPECT_EQ(poll(CMD_CHECK_IMAGE, 0).data[1], CODE_OK);
  EXPECT_EQ(ask(CMD_CHECK_IMAGE, 1).data[1], CODE_FAKE_FINGER);
}

TEST_F(CaptureFlows, FingerStatusAndItsPicture) {
  // CODE_FINGER_STATE_15 with no finger, CODE_OK with one.
  EXPECT_EQ(status(CMD_FINGER_STATUS, 0), CODE_FINGER_STATE_15);
  card_->press(5);
  EXPECT_EQ(status(CMD_FINGER_STATUS, 0), CODE_OK);
  auto live = image(CMD_FINGER_STATUS);
  EXPECT_EQ(live, image(CMD_GET_CURRENT_IMAGE));
  EXPECT_EQ(live, image(CMD_GET_BUFFER_IMAGE));  // the capture shortcut fills the buffer
  card_->lift();
  // After the lift the live picture changes.
  EXPECT_NE(image(CMD_GET_CURRENT_IMAGE), live);
}

TEST_F(CaptureFlows, CapturesAreRefusedInTestAndWoeMode) {
  EXPECT_EQ(status(CMD_ENTER_TEST_MODE, 0), CODE_OK);
  EXPECT_EQ(status(CMD_ENROLL_REQUEST, 0, {{3, 1}}), CODE_ERROR);
  EXPECT_EQ(status(CMD_IDENTIFY_REQUEST, 0), CODE_ERROR);
  EXPECT_EQ(status(CMD_EXIT_TEST_MODE, 0), CODE_OK);
  EXPECT_EQ(status(CMD_ENTER_WOE, 0), CODE_OK);
  EXPECT_EQ(status(CMD_VERIFY_REQUEST, 0, {{3, 1}}), CODE_ERROR);
  card_->press(5);
  // In WOE mode a press shows as 1 in bytes 2, 3 and 4 of the WOE status. Exiting with stage 1
  // makes captures possible again.
  auto woe = ask(CMD_READ_WOE_STATUS, 0);
  EXPECT_EQ(woe.data[2], 1);
  EXPECT_EQ(woe.data[3], 1);
  EXPECT_EQ(woe.data[4], 1);
  EXPECT_EQ(status(CMD_EXIT_WOE, 1), CODE_OK);
  EXPECT_EQ(status(CMD_ENROLL_REQUEST, 0, {{3, 1}}), CODE_OK);
}

// An uploaded picture is matched from its pixels, in either depth, like a capture.
class Upload : public CaptureFlows {
 protected:
  // The announcement, the data and the confirmations, as the library sends them.
  std::uint8_t upload(std::uint8_t parameter, std::vector<std::uint8_t> picture) {
    // Returns the first status that is not CODE_OK, or 0 when the data transfer is not carried
    // out. The last step reads stage 2 again as a plain status.
    auto announced = status(CMD_SEND_IMAGE, 0, {{3, parameter}});
    if (announced != CODE_OK) return announced;
    if (!send(CMD_SEND_IMAGE, 1, {{3, parameter}}, std::move(picture)).carried_out) return 0;
    auto confirmed = poll(CMD_SEND_IMAGE, 2, {{3, parameter}}).data[1];
    if (confirmed != CODE_OK) return confirmed;
    return status(CMD_SEND_IMAGE, 2, {{3, parameter}});
  }
  // Finger 7's next picture as the host shows it: 8-bit, inverted.
  std::vector<std::uint8_t> display_picture(std::uint32_t finger_id) {
    card_->press(finger_id);
    auto raw = image(CMD_GET_CURRENT_IMAGE);
    card_->lift();
    // Each raw value is divided by 16 and inverted, so 1600 becomes 255 - 100 = 155. Only the
    // first 160*160 bytes are filled, and the rest stay zero so the buffer has the 16-bit size.
    std::vector<std::uint8_t> picture(160 * 160 * 2, 0);  // a buffer sized for 16-bit geometry
    for (int i = 0; i < 160 * 160; ++i)
      picture[i] = static_cast<std::uint8_t>(255 - pixel(raw, 160, i / 160, i % 160) / 16);
    return picture;
  }
};

TEST_F(Upload, IdentifiesAnUploadedPicture) {
  enroll(2, 7);
  auto picture = display_picture(7);
  ASSERT_EQ(status(CMD_IDENTIFY_REQUEST, 0), CODE_OK);
  // With an identification armed, parameter 1 has the upload matched like a capture, finding slot
  // 2.
  ASSERT_EQ(upload(1, picture), CODE_OK);
  auto verdict = poll(CMD_CHECK_IDENTIFY_STATUS, 0);
  EXPECT_EQ(verdict.data[1], CODE_MATCH);
  EXPECT_EQ(verdict.data[2], 2);
  // The card keeps the upload as its picture, with the sensor's stuck pixels.
  auto kept = image(CMD_GET_BUFFER_IMAGE);
  // The card keeps each uploaded 8-bit value times 16, so 155 comes back as 2480.
  EXPECT_EQ(pixel(kept, 160, 80, 80), picture[80 * 160 + 80] * 16);
  for (const auto& d : config_.effective_defects()) EXPECT_EQ(pixel(kept, 160, d.row, d.column), d.value);

  ASSERT_EQ(status(CMD_IDENTIFY_REQUEST, 0), CODE_OK);
  // Another finger's picture gives CODE_NOT_MATCH.
  ASSERT_EQ(upload(1, display_picture(8)), CODE_OK);
  EXPECT_EQ(poll(CMD_CHECK_IDENTIFY_STATUS, 0).data[1], CODE_NOT_MATCH);
}

TEST_F(Upload, RawSixteenBitPicturesAreTakenAsTheyAre) {
  enroll(2, 7);
  card_->press(7);
  auto raw = image(CMD_GET_CURRENT_IMAGE);
  card_->lift();
  ASSERT_EQ(status(CMD_IDENTIFY_REQUEST, 0), CODE_OK);
  // A raw picture of the full 16-bit size is stored unchanged and still matches slot 2.
  ASSERT_EQ(upload(1, raw), CODE_OK);
  EXPECT_EQ(poll(CMD_CHECK_IDENTIFY_STATUS, 0).data[2], 2);
  EXPECT_EQ(image(CMD_GET_BUFFER_IMAGE), raw);
}

TEST_F(Upload, EnrollsIntoTheArmedStepOrTheNamedSlot) {
  ASSERT_EQ(status(CMD_ENROLL_REQUEST, 0, {{3, 3}}), CODE_OK);
  // With slot 3 armed, the upload enrolls there and not in slot 1, which the parameter names.
  EXPECT_EQ(upload(1, display_picture(7)), CODE_OK);
  EXPECT_EQ(ask(CMD_QUERY_ENROLL_AMOUNT, 0, {{3, 3}}).data[2], 1);
  EXPECT_EQ(ask(CMD_QUERY_ENROLL_AMOUNT, 0, {{3, 1}}).data[2], 0);
  // With nothing armed, the parameter names the slot.
  EXPECT_EQ(upload(5, display_picture(7)), CODE_OK);
  // Unarmed, parameter 5 picked slot 5.
  EXPECT_EQ(ask(CMD_QUERY_ENROLL_AMOUNT, 0, {{3, 5}}).data[2], 1);
  // Parameter 9 is answered with CODE_NOT_MATCH.
  EXPECT_EQ(upload(9, display_picture(7)), CODE_NOT_MATCH);
}

TEST_F(Upload, RefusesPicturesOfTheWrongSize) {
  ASSERT_EQ(status(CMD_IDENTIFY_REQUEST, 0), CODE_OK);
  ASSERT_EQ(status(CMD_SEND_IMAGE, 0, {{3, 1}}), CODE_OK);
  // A 100-byte picture is refused, and the stage-2 confirmation then reports CODE_ERROR.
  EXPECT_FALSE(send(CMD_SEND_IMAGE, 1, {{3, 1}}, std::vector<std::uint8_t>(100, 0)).carried_out);
  EXPECT_EQ(status(CMD_SEND_IMAGE, 2, {{3, 1}}), CODE_ERROR);
  // Data without an announcement.
  EXPECT_FALSE(send(CMD_SEND_IMAGE, 1, {{3, 1}}, std::vector<std::uint8_t>(160 * 160, 0)).carried_out);
}

}  // namespace
}  // namespace dactyl::sim::test
