// One export of each family through the library, on the real device node of
// the virtual card presented as a USB gadget, each checked against the card's
// own account of its state (its control channel's status line).
//
// DACTYL_USB_VM_CONTROL names the gadget's control endpoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dactyllink/dactyllink.h"
#include "simulator/server/control_client.h"

namespace {

// Sends one line to the card's control channel and returns its reply. A missing endpoint variable
// or a failed exchange comes back as text beginning with error: rather than as an exception.
std::string control(const std::string& line) {
  const char* endpoint = std::getenv("DACTYL_USB_VM_CONTROL");
  if (endpoint == nullptr) return "error: DACTYL_USB_VM_CONTROL is not set";
  std::string error;
  auto reply = dactyl::sim::send_control_line(endpoint, line, &error);
  return reply ? *reply : "error: " + error;
}

// Does a substring search of the card's current status reply.
bool status_says(const std::string& text) { return control("status").find(text) != std::string::npos; }

class UsbReader : public ::testing::Test {
 protected:
  // The connection is opened once for the suite and closed after its last test, so all tests share
  // one card's state.
  static void SetUpTestSuite() { ASSERT_EQ(CheckDeviceConnection(), DL_CODE_OK); }
  static void TearDownTestSuite() { CloseDevice(); }
};

// Pixels are 16-bit little-endian, stored row by row. For example, at width 160, row 1, column 2
// is index 162, which is bytes 324 and 325.
std::uint16_t pixel(const std::vector<unsigned char>& image, int width, int row, int column) {
  const std::size_t i = static_cast<std::size_t>(row) * width + column;
  return static_cast<std::uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
}

TEST_F(UsbReader, EnrollmentImageComesBackWithItsDefectsRepaired) {
  int width = 0, height = 0;
  ASSERT_EQ(QuerySize(&width, &height), DL_CODE_OK);
  ASSERT_EQ(width, 160);
  ASSERT_EQ(height, 160);
  // rfind at position 0 checks that the reply starts with ok.
  ASSERT_EQ(control("auto 7").rfind("ok", 0), 0u);
  ASSERT_EQ(DoEnrollRequest(2), DL_CODE_OK);
  ASSERT_EQ(CheckEnrollStatus(), DL_CODE_OK);
  EXPECT_TRUE(status_says("templates 0 1 0 0 0")) << control("status");
  std::vector<unsigned char> raw(static_cast<std::size_t>(width) * height * 2);
  std::vector<unsigned char> repaired(raw.size());
  // The same enrolled image is fetched twice, first with patching off and then with it on, so the
  // raw and repaired values can be compared at the same pixels.
  sew_patch_enable(0);
  ASSERT_EQ(GetEnrollImage(raw.data()), DL_CODE_OK);
  sew_patch_enable(1);
  ASSERT_EQ(GetEnrollImage(repaired.data()), DL_CODE_OK);
  // The card's dead pixel (row h/4, column w/4) and hot pixel (h/2, w/3).
  EXPECT_EQ(pixel(raw, width, height / 4, width / 4), 0);
  EXPECT_EQ(pixel(raw, width, height / 2, width / 3), 4095);
  EXPECT_NE(pixel(repaired, width, height / 4, width / 4), 0);
  EXPECT_NE(pixel(repaired, width, height / 2, width / 3), 4095);
  // Deleting the finger and turning auto off should leave no templates, as the status check then
  // confirms.
  EXPECT_EQ(DoDeleteFingerRequest(2), DL_CODE_OK);
  control("auto off");
  EXPECT_TRUE(status_says("templates 0 0 0 0 0")) << control("status");
}

TEST_F(UsbReader, FirmwareVersionIsReadWhole) {
  unsigned char text[64] = {};
  // 17 bytes are requested, the length of the expected text, and the zero-filled buffer supplies
  // the terminator.
  ASSERT_EQ(GetFirmwareVersion(0, 17, text), DL_CODE_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(text), "DactylFW-KS-V1.00");
}

TEST_F(UsbReader, DeviceControlAndDiagnosticsChangeTheCard) {
  ASSERT_EQ(ChangeLEDsStatus(5), DL_CODE_OK);
  EXPECT_TRUE(status_says("leds 5")) << control("status");
  std::uint16_t first = 0, second = 0;
  unsigned char third = 0;
  // This call reports success as DL_CODE_MATCH rather than DL_CODE_OK.
  EXPECT_EQ(GetICtype(&first, &second, &third), DL_CODE_MATCH);
  EXPECT_EQ(first, 0x55);
  EXPECT_EQ(second, 0x02);
  ASSERT_EQ(EnterTestMode(), DL_CODE_OK);
  EXPECT_TRUE(status_says("modes test")) << control("status");
  ASSERT_EQ(ExitTestMode(), DL_CODE_OK);
  EXPECT_TRUE(status_says("modes normal")) << control("status");
  ChangeLEDsStatus(3);
}

TEST_F(UsbReader, CalibrationSetsTheConverter) {
  std::uint16_t level = 0, dac = 0;
  unsigned char error = 0xEE;
  // Two calibrations with different first arguments must leave different converter values, as read
  // back through OutputDAC.
  ASSERT_EQ(DoCalibration(60, 0, 0, &level, &dac, &error), DL_CODE_OK);
  unsigned char value = 0;
  ASSERT_EQ(OutputDAC(&value), DL_CODE_OK);
  EXPECT_EQ(value, 40);
  ASSERT_EQ(DoCalibration(100, 0, 0, &level, &dac, &error), DL_CODE_OK);
  ASSERT_EQ(OutputDAC(&value), DL_CODE_OK);
  EXPECT_EQ(value, 120);
}

TEST_F(UsbReader, VendorCodeIsProvedThroughTheSecureExchange) {
  std::uint16_t code = 0;
  ASSERT_EQ(VendorCodeOperation(0, &code, 0), DL_CODE_OK);
  EXPECT_EQ(ConfirmSecureVendorCode(code), DL_CODE_OK);
  // Flipping a single bit of the code must make the confirmation fail.
  EXPECT_EQ(ConfirmSecureVendorCode(static_cast<std::uint16_t>(code ^ 0x0100)), DL_CODE_ERROR);
}

TEST_F(UsbReader, ProductInformationIsWrittenAndReadBack) {
  unsigned char before[62] = {}, changed[62] = {}, after[62] = {};
  ASSERT_EQ(ProductInfoOperation(0, 62, before), DL_CODE_OK);
  EXPECT_EQ(before[0] | before[1] << 8, 0x1234);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(before), 62).find("Dactyl virtual reader"), std::string::npos);
  // Only the last byte changes, and the original block is written back at the end.
  std::memcpy(changed, before, sizeof before);
  changed[61] = 42;
  ASSERT_EQ(ProductInfoOperation(1, 62, changed), DL_CODE_OK);
  ASSERT_EQ(ProductInfoOperation(0, 62, after), DL_CODE_OK);
  EXPECT_EQ(after[61], 42);
  ASSERT_EQ(ProductInfoOperation(1, 62, before), DL_CODE_OK);
}

TEST_F(UsbReader, RegistersAreWrittenAndReadBack) {
  unsigned char value = 0;
  ASSERT_EQ(ReadRegister(0x00, &value), DL_CODE_OK);
  EXPECT_EQ(value, 0x55);
  ASSERT_EQ(WriteRegister(0x10, 0x42), DL_CODE_OK);
  ASSERT_EQ(ReadRegister(0x10, &value), DL_CODE_OK);
  EXPECT_EQ(value, 0x42);
  // Leaves register 0x10 at 0x80 after the check.
  ASSERT_EQ(WriteRegister(0x10, 0x80), DL_CODE_OK);
}

// A reply shorter than the host's buffer: the bytes the reader did not send
// stay as the caller left them, as with every other reader the library drives.
TEST_F(UsbReader, BytesTheReaderDoesNotSendStayAsTheyWere) {
  const unsigned char status_request[16] = {0xE0, 0x39, 0};
  unsigned char status[8] = {};
  ASSERT_EQ(RecvDataTransaction(status_request, status, sizeof status, 10), DL_CODE_OK);
  const std::size_t picture = 160 * 160 * 2;
  const std::size_t extra = 100;
  const unsigned char read_request[16] = {0xE0, 0x39, 1};
  // A first read leaves the image in whatever buffer the kernel keeps for the device file.
  std::vector<unsigned char> first(picture + extra, 0x11);
  // This first read fills the kernel's buffer for the device file with the image, so the second
  // read checks that stale bytes past the reply do not leak into the caller's buffer.
  ASSERT_EQ(RecvDataTransaction(read_request, first.data(), static_cast<std::uint32_t>(first.size()), 10), DL_CODE_OK);
  std::vector<unsigned char> buffer(picture + extra, 0xAA);
  ASSERT_EQ(RecvDataTransaction(read_request, buffer.data(), static_cast<std::uint32_t>(buffer.size()), 10),
            DL_CODE_OK);
  // The first picture bytes must match the earlier read, and all 100 trailing bytes must keep
  // their 0xAA fill, which shows that nothing was written past the reply.
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + picture, buffer.begin()));
  EXPECT_EQ(std::count(buffer.begin() + picture, buffer.end(), 0xAA), static_cast<std::ptrdiff_t>(extra));
}

}  // namespace
