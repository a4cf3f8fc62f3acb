// The device operations against the virtual reader: connect, enroll through
// the background procedure with a finger pressed automatically, identify,
// verify, delete, and read and convert a 16-bit image.
#include <gtest/gtest.h>

#include <algorithm>

#include "dactyllink/dactyllink.h"
#include "fingerprint/procedure_slot.h"
#include "imaging/sensor_geometry.h"
#include "library_fixture.h"
#include "procedure_test_support.h"
#include "simulator/server/virtual_reader.h"
#include "protocol/commands.h"

namespace dactyl::link {

using protocol::CODE_MATCH, protocol::CODE_NOT_MATCH;

namespace {

// The virtual reader is told which finger to press; 7 is enrolled and 8 never is.
constexpr std::uint32_t kEnrolledFinger = 7;  // the virtual finger
constexpr std::uint32_t kOtherFinger = 8;
constexpr unsigned char kSlot = 2;

// A global because the callback is a plain function that receives no context pointer.
test::Recorder g_enrollment;
// Records each event's code and copies the image, one byte per pixel as set by reset.
void DL_CALL on_enrollment(unsigned char* code, unsigned char* image) { g_enrollment.record(*code, nullptr, image); }

class EndToEndTest : public test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    sim::VirtualReaderOptions options;
    options.folder = readers_.path();
    // All card timings zeroed, so the virtual reader answers without delay.
    options.card.timing = {0, 0, 0};
    reader_ = std::make_unique<sim::VirtualReader>(options);
  }
  void TearDown() override {
    // The background enrollment must finish before the device is closed and the reader destroyed.
    EXPECT_TRUE(enrollment_slot().wait_until_idle(std::chrono::seconds(60)));
    CloseDevice();
    reader_.reset();
    reset_geometry();
    LibraryTest::TearDown();
  }

  // Each wait of the library's clock pauses one real millisecond, letting the procedure thread and
  // the test run against each other.
  test::ScopedFakeClock clock_{test::kProcedurePause};  // the 2 s pauses of the procedures pass at once
  std::unique_ptr<sim::VirtualReader> reader_;
};

TEST_F(EndToEndTest, EnrollIdentifyVerifyAndDelete) {
  ASSERT_EQ(CheckDeviceConnection(), DL_CODE_OK);
  int width = 0, height = 0;
  unsigned char depth = 0;
  ASSERT_EQ(QuerySizeEx(&width, &height, &depth), DL_CODE_OK);
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The recorder copies `pixels` bytes from every image pointer it receives.
  g_enrollment.reset(pixels);

  reader_->set_auto_press(kEnrolledFinger);
  ASSERT_EQ(BeginEnrollmentProcedure(kSlot, 3, on_enrollment), DL_CODE_OK);
  // Three presses give three rounds of wait and capture; the first two end in DL_CODE_OK, the last
  // in DL_EVT_ENROLL_DONE.
  auto events = g_enrollment.wait_for(9);
  ASSERT_TRUE(enrollment_slot().wait_until_idle(std::chrono::seconds(60)));
  ASSERT_EQ(test::codes_of(events), (std::vector<int>{DL_EVT_WAIT_FINGER, DL_EVT_FINGER_CAPTURED, DL_CODE_OK,
                                                      DL_EVT_WAIT_FINGER, DL_EVT_FINGER_CAPTURED, DL_CODE_OK,
                                                      DL_EVT_WAIT_FINGER, DL_EVT_FINGER_CAPTURED, DL_EVT_ENROLL_DONE}));
  const auto& shown = events.back().image;
  ASSERT_EQ(shown.size(), pixels);
  // 255 is the background tone, so an image made only of 255 would hold no finger.
  EXPECT_NE(std::count(shown.begin(), shown.end(), 255), static_cast<long>(pixels));  // a finger, not all background
  EXPECT_EQ(CompleteEnrollmentProcedure(), DL_CODE_OK);
  int stored = 0;
  ASSERT_EQ(QueryEnrollAmount(kSlot, &stored), DL_CODE_OK);
  EXPECT_EQ(stored, 3);

  unsigned char matched = 0;
  EXPECT_EQ(DoIdentifyRequest(&matched), CODE_MATCH);
  EXPECT_EQ(matched, kSlot);
  // Sized pixels × depth, since the reader may report two bytes per pixel.
  std::vector<unsigned char> image(pixels * depth);
  EXPECT_EQ(GetIdentifyImage(image.data()), DL_CODE_OK);

  reader_->set_auto_press(kOtherFinger);
  // Pressing finger 8 must not match what finger 7 enrolled.
  EXPECT_EQ(DoIdentifyRequest(&matched), CODE_NOT_MATCH);

  reader_->set_auto_press(kEnrolledFinger);
  EXPECT_EQ(DoVerifyRequest(kSlot), CODE_MATCH);

  // Deleting the slot leaves it with no stored templates; 255 then clears every slot, so even
  // finger 7 no longer matches.
  EXPECT_EQ(SmartCard_delete_finger(kSlot), DL_CODE_OK);
  ASSERT_EQ(QueryEnrollAmount(kSlot, &stored), DL_CODE_OK);
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(SmartCard_delete_finger(255), DL_CODE_OK);
  EXPECT_EQ(DoIdentifyRequest(&matched), CODE_NOT_MATCH);
}

TEST_F(EndToEndTest, SixteenBitImageIsReadAndConverted) {
  ASSERT_EQ(CheckDeviceConnection(), DL_CODE_OK);
  int width = 0, height = 0;
  unsigned char depth = 0;
  ASSERT_EQ(QuerySizeEx(&width, &height, &depth), DL_CODE_OK);
  ASSERT_EQ(depth, 2);
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  reader_->press(kEnrolledFinger);
  std::vector<unsigned char> raw(2 * pixels), display(pixels);
  // The raw read takes two bytes per pixel, and a copy is kept to show the conversion leaves it
  // unchanged.
  ASSERT_EQ(GetRawImage(raw.data()), DL_CODE_OK);
  const auto input = raw;
  EXPECT_EQ(Trans16To8Img(raw.data(), display.data(), width, height), 0);
  EXPECT_EQ(raw, input);
  // A real finger gives ridges and background, so the converted image cannot be one flat tone.
  const auto [darkest, brightest] = std::minmax_element(display.begin(), display.end());
  EXPECT_LT(*darkest, *brightest);  // ridges and background, not one flat tone
}

}  // namespace
}  // namespace dactyl::link
