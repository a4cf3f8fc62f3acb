// The defect map built from the base image, the corrected image reads and the
// display conversion export, against the scripted test device.
#include <gtest/gtest.h>

#include "dactyllink/dactyllink.h"
#include "fingerprint/defect_correction.h"
#include "imaging/display_conversion.h"
#include "imaging/sensor_geometry.h"
#include "frame_expect.h"
#include "library_fixture.h"
#include "protocol/commands.h"

namespace dactyl::link {

using protocol::CMD_OUTPUT_BASE_IMAGE, protocol::CMD_QUERY_SIZE, protocol::CODE_ERROR, protocol::CODE_OK;

namespace {

using test::data_reply;
using test::failed_reply;
using test::Frame;
using test::RecordedRequest;
using test::ScriptedReply;
using test::status_reply;

// An 8 × 6 sensor with one byte per pixel, small enough to trace each repaired pixel by hand.
constexpr int kWidth = 8;
constexpr int kHeight = 6;

std::vector<std::uint8_t> flat(std::uint8_t value) { return std::vector<std::uint8_t>(kWidth * kHeight, value); }
// Images are row-major: pixel (row, column) sits at row × 8 + column.
void put(std::vector<std::uint8_t>& image, int row, int column, std::uint8_t value) {
  image[static_cast<std::size_t>(row * kWidth + column)] = value;
}
std::uint8_t at(const std::vector<std::uint8_t>& image, int row, int column) {
  return image[static_cast<std::size_t>(row * kWidth + column)];
}

// Defects at (2,3) and (2,4) side by side and (3,2) at the left edge of the
// examined area; 30 and 180 are good; the border is never examined.
std::vector<std::uint8_t> base_image() {
  auto base = flat(100);
  put(base, 2, 3, 29);
  put(base, 2, 4, 181);
  // Column 2 is the first examined column: the row test below marks columns 2 to 5 of row 3 as the
  // whole examined row.
  put(base, 3, 2, 0);
  put(base, 3, 5, 30);
  put(base, 3, 4, 180);
  put(base, 0, 0, 0);
  put(base, 4, 6, 255);  // column width-2: border
  return base;
}

// Every pixel holds its column × 10 plus its row.
std::vector<std::uint8_t> sensor_image() {
  // For example (2,3) holds 32 and (2,5) holds 52, which makes the repaired values easy to
  // compute.
  auto image = flat(0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) put(image, y, x, static_cast<std::uint8_t>(x * 10 + y));
  return image;
}

class CorrectionTest : public test::ClockedLibraryTest {
 protected:
  // Repair is switched on before each test, because sew_patch_enable keeps its byte between tests.
  void SetUp() override {
    ClockedLibraryTest::SetUp();
    sew_patch_enable(1);
  }
  void TearDown() override {
    // Switched back on and the geometry cleared, since tests turn repair off or set a geometry
    // that later tests must not inherit.
    sew_patch_enable(1);
    reset_geometry();
    ClockedLibraryTest::TearDown();
  }

  // A reader of 8 × 6 8-bit pixels with the base image above.
  test::ScriptedDevice& reader(std::vector<std::uint8_t> base = base_image()) {
    auto& device = connect_scripted();
    // The size query reports 8 × 6 × 1, the base image is served only for the stage-1 base image
    // command, any other request longer than 8 bytes gets the sensor image, and status requests
    // get OK.
    device.set_responder([base](const RecordedRequest& r) -> ScriptedReply {
      if (r.code() == CMD_QUERY_SIZE) return status_reply(r.code(), CODE_OK, {kWidth, kHeight, 1});
      if (r.stage() == 1 && r.code() == CMD_OUTPUT_BASE_IMAGE) return data_reply(base);
      if (r.length > 8) return data_reply(sensor_image());
      return status_reply(r.code(), CODE_OK);
    });
    return device;
  }

  // The command codes of the requests from index `from` on, to check only what a later call sent.
  static std::vector<std::uint8_t> codes(const std::vector<RecordedRequest>& requests, std::size_t from = 0) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = from; i < requests.size(); ++i) out.push_back(requests[i].code());
    return out;
  }
};

// The pair at (2,3) and (2,4) both take the mean of (2,2)=22 and (2,5)=52, 74 / 2 = 37; (3,2)
// takes (3,3)=33. (3,5) was 30 in the base image, a good value, so it keeps its sensor value 5 ×
// 10 + 3 = 53.
void expect_repaired(const std::vector<std::uint8_t>& image) {
  auto expected = sensor_image();
  put(expected, 2, 3, (22 + 52) / 2);  // both take the good pixels around the pair
  put(expected, 2, 4, (22 + 52) / 2);
  put(expected, 3, 2, 33);  // no good pixel to its left: the right one alone
  EXPECT_EQ(image, expected);
  EXPECT_EQ(at(image, 3, 5), 53);
}

// Building the map sends five requests; the fourth is the stage-1 base image read of 48 bytes, and
// the size query's 8 × 6 × 1 becomes the current geometry.
TEST_F(CorrectionTest, DefectMapIsReadInTestMode) {
  auto& device = reader();
  EXPECT_EQ(BuildDefectMap(), 0);
  auto requests = device.requests();
  EXPECT_EQ(codes(requests), (std::vector<std::uint8_t>{0x4D, 0x34, 0x49, 0x49, 0x4E}));
  test::expect_frame(requests[3], Frame{0x49, 1, 0, 1, kWidth * kHeight, 10});
  EXPECT_EQ(current_geometry(), (ImageGeometry{kWidth, kHeight, 1}));
}

// The enrollment image is read once at stage 1, then a fresh size query (0x34) precedes the
// repair; the read also clears CancelRequested.
TEST_F(CorrectionTest, EnrollImageIsReadOnceAndRepaired) {
  auto& device = reader();
  ASSERT_EQ(BuildDefectMap(), 0);
  const auto before = device.requests().size();
  CancelRequested.store(1);
  std::vector<std::uint8_t> image(kWidth * kHeight, 0xEE);
  EXPECT_EQ(GetEnrollImage(image.data()), DL_CODE_OK);
  expect_repaired(image);
  EXPECT_EQ(CancelRequested.load(), 0);
  auto requests = device.requests();
  EXPECT_EQ(codes(requests, before), (std::vector<std::uint8_t>{0x12, 0x34}));  // a fresh size query repairs
  test::expect_frame(requests[before], Frame{0x12, 1, 0, 1, kWidth * kHeight, 10});
}

// Verify's requests come before `before`; identify then sends a stage-0 status request and a
// stage-1 image read of 48 bytes, followed by the repair's size query.
TEST_F(CorrectionTest, VerifyAndIdentifyImagesAreRepaired) {
  auto& device = reader();
  ASSERT_EQ(BuildDefectMap(), 0);
  std::vector<std::uint8_t> image(kWidth * kHeight);
  EXPECT_EQ(GetVerifyImage(image.data()), DL_CODE_OK);
  expect_repaired(image);
  const auto before = device.requests().size();
  EXPECT_EQ(GetIdentifyImage(image.data()), DL_CODE_OK);
  expect_repaired(image);
  auto requests = device.requests();
  EXPECT_EQ(codes(requests, before), (std::vector<std::uint8_t>{0x24, 0x24, 0x34}));
  test::expect_frame(requests[before], Frame{0x24, 0, 0, 1, 8, 3});
  test::expect_frame(requests[before + 1], Frame{0x24, 1, 0, 1, kWidth * kHeight, 3});
}

// With repair off only the image read (0x12) is sent and the image is returned unchanged;
// switching back on repairs again with the same map.
TEST_F(CorrectionTest, SwitchedOffTheImageComesBackAsSentWithoutASizeQuery) {
  auto& device = reader();
  ASSERT_EQ(BuildDefectMap(), 0);
  EXPECT_EQ(sew_patch_enable(0), 0);
  const auto before = device.requests().size();
  std::vector<std::uint8_t> image(kWidth * kHeight);
  EXPECT_EQ(GetEnrollImage(image.data()), DL_CODE_OK);
  EXPECT_EQ(image, sensor_image());
  EXPECT_EQ(codes(device.requests(), before), std::vector<std::uint8_t>{0x12});
  sew_patch_enable(1);
  EXPECT_EQ(GetEnrollImage(image.data()), DL_CODE_OK);
  expect_repaired(image);
}

// Marking columns 2 to 5 of row 3 defective leaves (3,2) with no good neighbour on either side;
// CorrectDefects then leaves the whole image untouched, including the repairable pair in row 2,
// and the read still reports success.
TEST_F(CorrectionTest, ARowWithoutGoodPixelsLeavesTheImageUnchanged) {
  auto base = base_image();
  for (int x = 2; x < kWidth - 2; ++x) put(base, 3, x, 0);
  auto& device = reader(base);
  ASSERT_EQ(BuildDefectMap(), 0);
  std::vector<std::uint8_t> image = sensor_image();
  EXPECT_EQ(CorrectDefects(image.data(), current_geometry()), kCorrectionNoGoodNeighbour);
  EXPECT_EQ(image, sensor_image());
  EXPECT_EQ(GetEnrollImage(image.data()), DL_CODE_OK);  // the read itself still succeeds
  EXPECT_EQ(image, sensor_image());
  EXPECT_EQ(CorrectDefects(nullptr, current_geometry()), kCorrectionNullImage);
  (void)device;
}

// The read succeeds, the repair's size query fails: the image stays as read and only the size
// query failure is logged.
TEST_F(CorrectionTest, FailedSizeQueryLeavesTheImageAsRead) {
  auto& device = reader();
  ASSERT_EQ(BuildDefectMap(), 0);
  device.push({data_reply(sensor_image()), status_reply(0x34, CODE_ERROR)});
  std::vector<std::uint8_t> image(kWidth * kHeight);
  EXPECT_EQ(GetEnrollImage(image.data()), DL_CODE_OK);
  EXPECT_EQ(image, sensor_image());
  EXPECT_EQ(log_texts(), std::vector<std::string>{"QuerySize : CODE_ERROR"});
}

// A width of 9 from the repair's query no longer matches the 8 × 6 image, so no repair is applied.
TEST_F(CorrectionTest, ASizeChangeBetweenReadAndRepairLeavesTheImageAlone) {
  auto& device = reader();
  ASSERT_EQ(BuildDefectMap(), 0);
  // The image is read at 8 × 6; the repair's size query then reports 9 × 6.
  device.push({data_reply(sensor_image()), status_reply(0x34, CODE_OK, {kWidth + 1, kHeight, 1})});
  std::vector<std::uint8_t> image(kWidth * kHeight);
  EXPECT_EQ(GetEnrollImage(image.data()), DL_CODE_OK);
  EXPECT_EQ(image, sensor_image());
}

// The second build gets an error from the base image read after the size query and returns -1
// without sending 0x4E; the verify image is still repaired, so the map from the first build
// remains in use.
TEST_F(CorrectionTest, FailedBaseImageReadKeepsThePreviousMapAndStaysInTestMode) {
  auto& device = reader();
  ASSERT_EQ(BuildDefectMap(), 0);
  const auto before = device.requests().size();
  device.push({status_reply(0x4D, CODE_ERROR), status_reply(0x34, CODE_OK, {kWidth, kHeight, 1}),
               status_reply(0x49, CODE_ERROR)});
  EXPECT_EQ(BuildDefectMap(), -1);
  EXPECT_EQ(codes(device.requests(), before), (std::vector<std::uint8_t>{0x4D, 0x34, 0x49}));
  std::vector<std::uint8_t> image(kWidth * kHeight);
  EXPECT_EQ(GetVerifyImage(image.data()), DL_CODE_OK);
  expect_repaired(image);
}

// Geometry is set directly since no map is built. On every failure the 0xEE buffer is untouched;
// the enrollment transfer failure and the identify error status are logged, while the verify
// failure and the null buffer add no line.
TEST_F(CorrectionTest, FailedReadsLeaveTheBufferAlone) {
  auto& device = reader();
  std::vector<std::uint8_t> image(kWidth * kHeight, 0xEE);
  set_geometry({kWidth, kHeight, 1});
  device.push(failed_reply());
  EXPECT_EQ(GetEnrollImage(image.data()), DL_CODE_ERROR);
  device.push(failed_reply());
  EXPECT_EQ(GetVerifyImage(image.data()), DL_CODE_ERROR);
  device.push(status_reply(0x24, CODE_ERROR));
  EXPECT_EQ(GetIdentifyImage(image.data()), DL_CODE_ERROR);
  EXPECT_EQ(GetIdentifyImage(nullptr), DL_CODE_ERROR);
  EXPECT_EQ(image, std::vector<std::uint8_t>(kWidth * kHeight, 0xEE));
  EXPECT_EQ(log_texts(),
            (std::vector<std::string>{"GetEnrollImage : RecvDataTransaction Fail", "GetIdentifyImage : CODE_ERROR"}));
}

// ---- Display conversion --------------------------------------------------

std::vector<std::uint8_t> finger16(int width, int height) {
  // Two bytes per pixel, low byte first.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(2 * width * height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Columns strictly between width/4 and 3·width/4 (11 to 29 for width 40) hold finger values
      // 3000 to 3240 in steps of 40; the rest is 100.
      const int value = (x > width / 4 && x < 3 * width / 4) ? 3000 + 40 * ((x + y) % 7) : 100;
      image[static_cast<std::size_t>(2 * (y * width + x))] = static_cast<std::uint8_t>(value & 0xFF);
      image[static_cast<std::size_t>(2 * (y * width + x) + 1)] = static_cast<std::uint8_t>(value >> 8);
    }
  return image;
}

// With a one-byte depth the export returns -1 and leaves the output untouched; with depth 2 it
// returns 0, matches Convert16To8 and leaves its input unchanged. A null input or a negative width
// also gives -1.
TEST_F(CorrectionTest, ConversionNeedsSixteenBitGeometryAndLeavesTheInput) {
  const auto input = finger16(40, 36);
  auto copy = input;
  std::vector<std::uint8_t> out(40 * 36, 0xEE), expected(40 * 36);
  set_geometry({40, 36, 1});
  EXPECT_EQ(Trans16To8Img(copy.data(), out.data(), 40, 36), -1);
  EXPECT_EQ(out, std::vector<std::uint8_t>(40 * 36, 0xEE));
  set_geometry({40, 36, 2});
  EXPECT_EQ(Trans16To8Img(copy.data(), out.data(), 40, 36), 0);
  ASSERT_TRUE(Convert16To8(input, expected, 40, 36));
  EXPECT_EQ(out, expected);
  EXPECT_EQ(copy, input);
  EXPECT_EQ(Trans16To8Img(nullptr, out.data(), 40, 36), -1);
  EXPECT_EQ(Trans16To8Img(copy.data(), out.data(), -1, 36), -1);
}

TEST_F(CorrectionTest, ConversionWithoutFingerIsWhiteAndFollowsTheGivenSize) {
  // The stored geometry is 255 × 255 but 20 × 10 is converted, so the given size rules; an
  // all-zero input comes out entirely 255.
  set_geometry({255, 255, 2});
  std::vector<std::uint8_t> dark(2 * 20 * 10, 0), out(20 * 10, 0);
  EXPECT_EQ(Trans16To8Img(dark.data(), out.data(), 20, 10), 0);
  EXPECT_EQ(out, std::vector<std::uint8_t>(20 * 10, 255));
}

}  // namespace
}  // namespace dactyl::link
