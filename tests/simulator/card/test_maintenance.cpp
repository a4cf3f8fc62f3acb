// Vendor code and its secure exchange, product information and flash,
// registers, calibration and the base image, self test, boot loader.
#include <gtest/gtest.h>

#include "card_harness.h"
#include "protocol/secure_scrambler.h"
#include "protocol/commands.h"

namespace dactyl::sim::test {
namespace {

using protocol::CMD_ACF_BONDING_IO_CHECK, protocol::CMD_AUTO_TEST, protocol::CMD_CHANGE_DEV_STATUS,
    protocol::CMD_CHANGE_LEDS_STATUS, protocol::CMD_CHECK_CARD_ISSUED, protocol::CMD_CONFIRM_SECURE_VENDOR_CODE,
    protocol::CMD_DO_CALIBRATION, protocol::CMD_DUMP_FLASH_IMAGE, protocol::CMD_ENTER_SENSING_MODE,
    protocol::CMD_EXIT_TEST_MODE, protocol::CMD_FINGER_STATUS, protocol::CMD_FLASH_OPERATION,
    protocol::CMD_GET_BUFFER_IMAGE, protocol::CMD_GET_CURRENT_DATA, protocol::CMD_GET_CURRENT_IMAGE,
    protocol::CMD_GET_ENROLL_IMAGE, protocol::CMD_GET_FIRMWARE_VERSION, protocol::CMD_GET_RAW_IMAGE,
    protocol::CMD_GET_SECURE_VENDOR_CODE, protocol::CMD_GET_VCB, protocol::CMD_INITIAL_DEVICE, protocol::CMD_ISSUE_CARD,
    protocol::CMD_OUTPUT_BASE_IMAGE, protocol::CMD_OUTPUT_CALIBRATION_IMAGE, protocol::CMD_OUTPUT_DAC,
    protocol::CMD_PRODUCT_INFO, protocol::CMD_QUERY_SIZE, protocol::CMD_READ_REGISTER, protocol::CMD_RF_CONNECTION,
    protocol::CMD_SET_VCB, protocol::CMD_SWITCH_TO_BOOT, protocol::CMD_UPDATE_BASE_IMAGE, protocol::CMD_VENDOR_CODE,
    protocol::CMD_WRITE_REGISTER, protocol::CODE_BUSY, protocol::CODE_ERROR, protocol::CODE_OK,
    protocol::CODE_UNKNOWN_CMD, protocol::ScrambleResponse, protocol::SecureBlock, protocol::UnscrambleChallenge,
    protocol::kDefaultSecureKeys;

// Adds the host half of the secure vendor-code exchange to the card harness.
class Maintenance : public CardHarness {
 protected:
  // The host's side of the exchange: read a challenge, write `code` into it, answer.
  std::uint8_t exchange(std::vector<std::uint8_t> code, bool short_challenge = false) {
    // The block is zero-filled so that any bytes the short challenge does not cover stay 0.
    SecureBlock scrambled{};
    if (short_challenge) {
      // The short form asks for 8 bytes. Byte 0 is the echo, and bytes 1 to 7 fill the start of
      // the block.
      auto reply = ask(CMD_GET_SECURE_VENDOR_CODE, 0, {{3, 8}}, 8);
      std::copy(reply.data.begin() + 1, reply.data.end(), scrambled.begin());  // the 8th byte taken as 0
    } else {
      // The long form's 34 bytes are the echo, the status and 32 challenge bytes, which are copied
      // from offset 2.
      auto reply = ask(CMD_GET_SECURE_VENDOR_CODE, 0, {{3, 32}}, 34);
      EXPECT_EQ(reply.data.size(), 34u);
      std::copy(reply.data.begin() + 2, reply.data.end(), scrambled.begin());
    }
    auto block = UnscrambleChallenge(scrambled, kDefaultSecureKeys);
    // The code is written over the plain block from offset 8. An empty `code` sends the challenge
    // back unchanged.
    std::copy(code.begin(), code.end(), block.begin() + 8);
    auto response = ScrambleResponse(block, kDefaultSecureKeys);
    EXPECT_TRUE(send(CMD_CONFIRM_SECURE_VENDOR_CODE, 0, {}, {response.begin(), response.end()}).carried_out);
    // The response goes out at stage 0, and the verdict is the status of the stage-1 request.
    return status(CMD_CONFIRM_SECURE_VENDOR_CODE, 1);
  }
};

TEST_F(Maintenance, VendorCodeInBothForms) {
  // Byte 3 = 1 writes the short code from bytes 4 and 5. Byte 3 = 0 reads it back at reply bytes 2
  // and 3.
  EXPECT_EQ(status(CMD_VENDOR_CODE, 0, {{3, 1}, {4, 0xAB}, {5, 0xCD}, {6, 7}}), CODE_OK);
  auto read = ask(CMD_VENDOR_CODE, 0, {{3, 0}});
  EXPECT_EQ(read.data[2], 0xAB);
  EXPECT_EQ(read.data[3], 0xCD);
  // Byte 3 = 0x81 writes an 8-byte code from bytes 4 to 11. Byte 3 = 0x80 reads all 8 bytes after
  // the echo and status, in a 10-byte reply.
  EXPECT_EQ(status(CMD_VENDOR_CODE, 0, {{3, 0x81}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}, {11, 8}}),
            CODE_OK);
  auto wide = ask(CMD_VENDOR_CODE, 0, {{3, 0x80}}, 10);
  EXPECT_EQ(wide.data, (std::vector<std::uint8_t>{0x60, CODE_OK, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ask(CMD_VENDOR_CODE, 0, {{3, 0}}).data[2], 1);  // the short form is the first two bytes
  // After these writes the card reports a nonzero `stored_version`.
  EXPECT_NE(card_->stored_version(), 0u);
}

TEST_F(Maintenance, SecureExchangeAcceptsOnlyTheStoredCode) {
  // A fresh card's code reads 0x12 0x34 (see VendorCodeShort), with zeros in the long form's later
  // bytes. Those two bytes, or the same bytes followed by six zeros, pass; any changed byte fails.
  EXPECT_EQ(exchange({0x12, 0x34}), CODE_OK);
  EXPECT_EQ(exchange({0x12, 0x35}), CODE_ERROR);
  EXPECT_EQ(exchange({}), CODE_ERROR);  // the challenge sent back untouched
  EXPECT_EQ(exchange({0x12, 0x34, 0, 0, 0, 0, 0, 0}), CODE_OK);
  EXPECT_EQ(exchange({0x12, 0x34}, true), CODE_OK);
  EXPECT_EQ(exchange({0x99, 0x34}, true), CODE_ERROR);
  // A response is good for one verdict only; a second one needs a new challenge.
  SecureBlock any{};
  // The last exchange used up its challenge, so a response sent without a fresh challenge is
  // refused, and the verdict request errors.
  EXPECT_FALSE(send(CMD_CONFIRM_SECURE_VENDOR_CODE, 0, {}, {any.begin(), any.end()}).carried_out);
  EXPECT_EQ(status(CMD_CONFIRM_SECURE_VENDOR_CODE, 1), CODE_ERROR);
}

TEST_F(Maintenance, ProductInformationReadModifyWrite) {
  // Byte 4 = 62 asks for 62 bytes, which arrive after the echo and status in a 64-byte reply.
  auto read = ask(CMD_PRODUCT_INFO, 0, {{4, 62}}, 64);
  std::vector<std::uint8_t> info(read.data.begin() + 2, read.data.end());
  // On a fresh card this byte reads 10 (reply byte 63 in ProductInfo62), so setting it to 0 makes
  // the write visible.
  info[61] = 0;
  // Byte 3 = 1 selects a write. Byte 4 must equal the number of bytes sent, here 62.
  ASSERT_TRUE(send(CMD_PRODUCT_INFO, 0, {{3, 1}, {4, 62}}, info).carried_out);
  EXPECT_EQ(status(CMD_PRODUCT_INFO, 1, {{3, 1}, {4, 62}}), CODE_OK);
  auto again = ask(CMD_PRODUCT_INFO, 0, {{4, 62}}, 64);
  EXPECT_EQ(std::vector<std::uint8_t>(again.data.begin() + 2, again.data.end()), info);

  // A length that disagrees with the data is not taken: the transfer fails.
  EXPECT_FALSE(send(CMD_PRODUCT_INFO, 0, {{3, 1}, {4, 61}}, info).carried_out);
  EXPECT_EQ(status(CMD_PRODUCT_INFO, 1), CODE_ERROR);
  // Flash works the same way.
  ASSERT_TRUE(send(CMD_FLASH_OPERATION, 0, {{3, 1}, {4, 3}}, {7, 8, 9}).carried_out);
  EXPECT_EQ(status(CMD_FLASH_OPERATION, 1), CODE_OK);
  auto flash = ask(CMD_FLASH_OPERATION, 0, {{4, 4}}, 6);
  // Only 3 bytes were written, so the fourth byte read back is still erased (0xFF, as in
  // FlashErased).
  EXPECT_EQ(flash.data, (std::vector<std::uint8_t>{0x66, CODE_OK, 7, 8, 9, 0xFF}));
}

TEST_F(Maintenance, RegistersPowerOnToTheirDefaults) {
  // Register 0x10 in the default bank powers on as 0x80.
  EXPECT_EQ(ask(CMD_READ_REGISTER, 1, {{3, 0x10}}).data[2], 0x80);
  EXPECT_EQ(status(CMD_WRITE_REGISTER, 1, {{3, 0x10}, {4, 0x11}}), CODE_OK);
  // Byte 6 selects the bank (bank 4 is refused in RegisterBank4). This write goes to register 0x12
  // of bank 2 with byte 5 set to 1.
  EXPECT_EQ(status(CMD_WRITE_REGISTER, 1, {{3, 0x12}, {4, 0x34}, {5, 1}, {6, 2}}), CODE_OK);
  EXPECT_EQ(ask(CMD_READ_REGISTER, 1, {{3, 0x10}}).data[2], 0x11);
  EXPECT_EQ(ask(CMD_READ_REGISTER, 1, {{3, 0x12}, {6, 2}}).data[2], 0x34);
  EXPECT_EQ(ask(CMD_READ_REGISTER, 1, {{3, 0x12}}).data[2], 0);  // banks are separate
  card_->power_cycle();
  // After `power_cycle`, the plain write to 0x10 is gone. The bank-2 write with byte 5 set
  // survives this and the INITIAL_DEVICE below.
  EXPECT_EQ(ask(CMD_READ_REGISTER, 1, {{3, 0x10}}).data[2], 0x80);
  EXPECT_EQ(ask(CMD_READ_REGISTER, 1, {{3, 0x12}, {6, 2}}).data[2], 0x34);
  EXPECT_EQ(status(CMD_INITIAL_DEVICE, 0), CODE_OK);
  EXPECT_EQ(ask(CMD_READ_REGISTER, 1, {{3, 0x12}, {6, 2}}).data[2], 0x34);
}

TEST_F(Maintenance, StuckPixelsAreInEveryPicture) {
  CardConfig config;
  // Each defect is a row, a column and a fixed value. The values 29 and 181 sit just outside the
  // 30..180 range checked below, and 0 and 4095 sit far outside it.
  config.defects = std::vector<Defect>{{2, 2, 0}, {10, 20, 4095}, {10, 21, 29}, {157, 157, 181}};
  start(config);
  card_->press(3);
  // Code and byte 3 (the calibration image's selector).
  const std::pair<std::uint8_t, std::uint8_t> reads[] = {
      {CMD_GET_CURRENT_IMAGE, 0},        {CMD_GET_RAW_IMAGE, 0},    {CMD_GET_BUFFER_IMAGE, 0},
      {CMD_OUTPUT_BASE_IMAGE, 0},        {CMD_DUMP_FLASH_IMAGE, 0}, {CMD_OUTPUT_CALIBRATION_IMAGE, 0},
      {CMD_OUTPUT_CALIBRATION_IMAGE, 1}, {CMD_GET_ENROLL_IMAGE, 0}, {CMD_FINGER_STATUS, 0}};
  for (const auto& [code, selector] : reads) {
    auto picture = image(code, {{3, selector}});
    ASSERT_EQ(picture.size(), config.image_bytes()) << int(code);
    // `pixel` is called with a row width of 160, the default sensor's width from QuerySize.
    for (const auto& d : *config.defects) EXPECT_EQ(pixel(picture, 160, d.row, d.column), d.value) << int(code);
  }
  // In the base image they are the only pixels out of 30..180 inside the border.
  auto base = image(CMD_OUTPUT_BASE_IMAGE);
  int out_of_range = 0;
  // Rows and columns 2 to 157 skip a 2-pixel border, and all four defects fall inside it. Only
  // those four pixels may lie outside 30..180: (2,2)=0, (10,20)=4095, (10,21)=29 and
  // (157,157)=181.
  for (int row = 2; row < 158; ++row)
    for (int column = 2; column < 158; ++column) {
      auto v = pixel(base, 160, row, column);
      out_of_range += v < 30 || v > 180;
    }
  EXPECT_EQ(out_of_range, 4);
}

TEST_F(Maintenance, EightBitSensor) {
  CardConfig config;
  config.width = 100;
  config.height = 60;
  config.bytes_per_pixel = 1;
  start(config);
  auto size = ask(CMD_QUERY_SIZE, 0);
  EXPECT_EQ(size.data[2], 100);
  EXPECT_EQ(size.data[3], 60);
  EXPECT_EQ(size.data[4], 1);
  auto base = image(CMD_OUTPUT_BASE_IMAGE);
  // 100 × 60 pixels at 1 byte each gives 6000 bytes.
  ASSERT_EQ(base.size(), 6000u);
  // `defects` is left unset here, and `effective_defects()` still yields the list the image must
  // carry. Each defect is at `row * 100 + column` because each pixel is one byte.
  for (const auto& d : config.effective_defects()) EXPECT_EQ(base[d.row * 100 + d.column], d.value);
}

TEST_F(Maintenance, CalibrationSetsTheDacAndUpdateTakesANewBaseImage) {
  auto before = image(CMD_OUTPUT_BASE_IMAGE);
  // Byte 3 is the calibration target. The reply echoes it at byte 4 and gives the resulting DAC
  // value at byte 6: 220 here, against 120 on a fresh card.
  auto reply = ask(CMD_DO_CALIBRATION, 1, {{3, 150}, {5, 5}, {7, 3}});
  EXPECT_EQ(reply.data[1], CODE_OK);
  EXPECT_EQ(reply.data[4], 150);
  EXPECT_EQ(reply.data[6], 220);
  EXPECT_EQ(ask(CMD_OUTPUT_DAC, 1).data[2], 220);
  EXPECT_EQ(image(CMD_OUTPUT_BASE_IMAGE), before);  // the stored base image stays until updated
  EXPECT_EQ(status(CMD_UPDATE_BASE_IMAGE, 0), CODE_OK);
  auto after = image(CMD_OUTPUT_BASE_IMAGE);
  // The new base image's centre pixel must lie within 8 of the 150 target.
  EXPECT_NEAR(pixel(after, 160, 80, 80), 150, 8);
  // Calibration image selector 0 returns the same picture as the base image just taken.
  EXPECT_EQ(image(CMD_OUTPUT_CALIBRATION_IMAGE, {{3, 0}}), after);
}

TEST_F(Maintenance, SelfTestTakesItsTimeAndFailsOnTooManyStuckPixels) {
  // The first self-test status is CODE_BUSY. `poll` then waits for its result.
  EXPECT_EQ(status(CMD_AUTO_TEST, 1), CODE_BUSY);
  EXPECT_EQ(poll(CMD_AUTO_TEST, 1).data[1], CODE_OK);
  CardConfig config;
  config.self_test_defect_limit = 2;
  start(config);
  auto verdict = poll(CMD_AUTO_TEST, 1);
  // With the limit lowered to 2 the self test fails, with 1 in byte 2 of the verdict.
  EXPECT_EQ(verdict.data[1], kStatusCheckFailed);
  EXPECT_EQ(verdict.data[2], 1);
  EXPECT_EQ(status(CMD_ACF_BONDING_IO_CHECK, 0), CODE_OK);
  EXPECT_EQ(poll(CMD_ACF_BONDING_IO_CHECK, 1).data[1], CODE_OK);
}

TEST_F(Maintenance, SensingModeGivesCurrentData) {
  EXPECT_EQ(status(CMD_ENTER_SENSING_MODE, 0), CODE_OK);
  auto idle = ask(CMD_GET_CURRENT_DATA, 0);
  EXPECT_EQ(idle.data[1], CODE_OK);
  card_->press(4);
  auto touched = ask(CMD_GET_CURRENT_DATA, 0);
  // The current data is a 16-bit little-endian value in bytes 2 and 3 (`<<` binds tighter than
  // `|`), and it must rise once a finger is pressed.
  EXPECT_GT(touched.data[2] | touched.data[3] << 8, idle.data[2] | idle.data[3] << 8);
  EXPECT_EQ(touched.data[5], 1);
  EXPECT_EQ(status(CMD_EXIT_TEST_MODE, 0), CODE_OK);
  // Leaving test mode takes the card out of sensing mode, so current data is refused again, as in
  // CurrentDataNeedsSensing.
  EXPECT_EQ(status(CMD_GET_CURRENT_DATA, 0), CODE_ERROR);
  EXPECT_EQ(status(CMD_SET_VCB, 1, {{3, 0x33}}), CODE_OK);
  EXPECT_EQ(ask(CMD_GET_VCB, 1).data[2], 0x33);
}

TEST_F(Maintenance, BootLoaderKnowsOnlyVersionAndRestart) {
  EXPECT_EQ(status(CMD_SWITCH_TO_BOOT, 0), CODE_OK);
  // The boot loader answers "unknown command" to QuerySize.
  EXPECT_EQ(status(CMD_QUERY_SIZE, 0), CODE_UNKNOWN_CMD);
  auto version = ask(CMD_GET_FIRMWARE_VERSION, 0, {{3, 0x80}}, 129);
  // The version text starts at byte 1. In the boot loader, bytes 1 to 10 read "DactylBOOT".
  EXPECT_EQ(std::string(version.data.begin() + 1, version.data.begin() + 11), "DactylBOOT");
  // INITIAL_DEVICE returns to the normal firmware, where QuerySize is known again.
  EXPECT_EQ(status(CMD_INITIAL_DEVICE, 0), CODE_OK);
  EXPECT_EQ(status(CMD_QUERY_SIZE, 0), CODE_OK);
}

TEST_F(Maintenance, LedsDeviceStatusAndIssuing) {
  EXPECT_EQ(status(CMD_CHANGE_LEDS_STATUS, 0, {{3, 3}}), CODE_OK);
  EXPECT_EQ(status(CMD_CHANGE_DEV_STATUS, 0, {{3, 1}}), CODE_OK);
  EXPECT_EQ(status(CMD_ISSUE_CARD, 0), CODE_OK);
  // The LED and device status values are only visible through the card's snapshot, not through any
  // reply.
  auto s = card_->snapshot();
  EXPECT_EQ(s.leds, 3);
  EXPECT_EQ(s.device_status, 1);
  EXPECT_EQ(ask(CMD_CHECK_CARD_ISSUED, 0).data[2], 1);
  EXPECT_EQ(status(CMD_RF_CONNECTION, 0), CODE_OK);
}

}  // namespace
}  // namespace dactyl::sim::test
