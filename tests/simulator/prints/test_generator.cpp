// Synthetic fingerprints: determinism, sensor sizes, what a picture shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "simulator/prints/print_generator.h"

namespace dactyl::sim {
namespace {

// One generator for the whole file: growing a finger's pattern is the slow part.
PrintGenerator& prints() {
  // A function-local static: built on the first call and shared by every test below.
  static PrintGenerator generator;
  return generator;
}

TEST(PrintGenerator, SameFingerAndPressGiveTheSamePicture) {
  // A separately built generator must draw identical data, so a picture depends only on finger,
  // press and size, not on which generator draws it.
  PrintGenerator other(1);
  const SignalImage a = prints().impression(1, 0, 96, 80);
  const SignalImage b = other.impression(1, 0, 96, 80);
  EXPECT_EQ(a.data, b.data);
}

TEST(PrintGenerator, PressesAndFingersDiffer) {
  const SignalImage base = prints().impression(1, 0, 96, 80);
  EXPECT_NE(base.data, prints().impression(1, 1, 96, 80).data);
  EXPECT_NE(base.data, prints().impression(2, 0, 96, 80).data);
}

TEST(PrintGenerator, RendersEverySensorSizeInRange) {
  struct Size {
    int w, h;
  };
  // The sizes cover both ends of the accepted 1..255 range on each axis, plus an odd non-square
  // size.
  for (const Size s : {Size{1, 1}, Size{1, 255}, Size{255, 1}, Size{7, 13}, Size{160, 160}, Size{255, 255}}) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    const SignalImage img = prints().impression(1, 3, s.w, s.h);
    ASSERT_EQ(img.width, s.w);
    ASSERT_EQ(img.height, s.h);
    ASSERT_EQ(img.data.size(), static_cast<std::size_t>(s.w) * s.h);
    // Signal values always stay within 0..1.
    EXPECT_TRUE(std::all_of(img.data.begin(), img.data.end(), [](float v) { return v >= 0 && v <= 1; }));
    EXPECT_EQ(PrintGenerator::fake_impression(5, s.w, s.h).data.size(), img.data.size());
  }
}

TEST(PrintGenerator, RejectsSizesOutOfRange) {
  struct Size {
    int w, h;
  };
  // 0, 256 and a negative side are each rejected on either axis by both the real and the fake
  // renderer.
  for (const Size s : {Size{0, 10}, Size{10, 0}, Size{256, 10}, Size{10, 256}, Size{-1, 5}}) {
    EXPECT_THROW(prints().impression(1, 0, s.w, s.h), std::invalid_argument) << s.w << "x" << s.h;
    EXPECT_THROW(PrintGenerator::fake_impression(1, s.w, s.h), std::invalid_argument);
  }
}

TEST(PrintGenerator, BackgroundIsWhiteAndRidgesAreDark) {
  // The finger lands on the right half only: the left edge shows no finger.
  PressConditions half = press_conditions(1, 0);
  // Zeroes shift and rotation and puts the contact ellipse near the right edge, so the left
  // columns stay uncovered.
  half.shift_x = half.shift_y = half.rotation = 0;
  half.contact_x = 150;
  half.contact_y = 0;
  half.contact_rx = half.contact_ry = 140;
  const SignalImage img = prints().impression(1, half, 160, 160);
  const auto grey = to_grey8(img);
  double left = 0;
  double right = 0;
  int darkest = 255;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 20; ++x) left += grey[static_cast<std::size_t>(y) * 160 + x];
    for (int x = 120; x < 160; ++x) {
      right += grey[static_cast<std::size_t>(y) * 160 + x];
      darkest = std::min<int>(darkest, grey[static_cast<std::size_t>(y) * 160 + x]);
    }
  }
  // The averages are taken over 20 columns on the left and 40 columns on the right.
  EXPECT_GE(left / (160 * 20), 240);   // no finger: white
  EXPECT_LE(right / (160 * 40), 190);  // finger: ridges and lighter valleys
  EXPECT_LE(darkest, 80);              // ridges are dark
}

TEST(PrintGenerator, SensorValuesSpanTheConfiguredRange) {
  SignalImage img(4, 1);
  img.data = {0.0f, 0.5f, 1.0f, 1.5f};
  // By default 0 maps to 200 and 1 to 3800, linearly: 0.5 gives 2000, and 1.5 clamps to 3800. With
  // {1000, 0} the mapping runs the other way. to_grey8 maps 0 to 255 and 1 to 0, with 0.5 rounding
  // to 128.
  EXPECT_EQ(to_sensor16(img), (std::vector<std::uint16_t>{200, 2000, 3800, 3800}));
  EXPECT_EQ(to_sensor16(img, {1000, 0}), (std::vector<std::uint16_t>{1000, 500, 0, 0}));
  EXPECT_EQ(to_grey8(img), (std::vector<std::uint8_t>{255, 128, 0, 0}));
}

// The comparisons are pointer comparisons: a one-master cache evicts 7 when 8 is grown, so the
// second 7 is a new object, yet its ridge data must be identical.
TEST(PrintGenerator, KeepsRecentMastersAndGrowsEvictedOnesAgainIdentically) {
  PrintGenerator small(1);
  const auto first = small.master(7);
  EXPECT_EQ(first, small.master(7));
  small.master(8);
  const auto again = small.master(7);
  EXPECT_NE(first, again);
  EXPECT_EQ(first->ridges.data, again->ridges.data);
}

}  // namespace
}  // namespace dactyl::sim
