// The card's matcher: same finger matches, other fingers do not, whatever the
// picture's polarity or grey mapping; templates survive the state file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <vector>

#include "simulator/prints/extractor.h"
#include "simulator/prints/matcher.h"
#include "simulator/prints/print_generator.h"
#include "simulator/prints/picture_edits.h"

namespace dactyl::sim {
namespace {

constexpr int kSide = 160;
constexpr std::uint32_t kFingers[] = {1, 2, 3};
// Presses 3 and 4 are never enrolled, so a match on them counts as recognition rather than recall.
constexpr std::uint32_t kEnrollPresses = 3;  // presses 0..2 enroll, 3 and 4 probe

class MinutiaMatcher : public testing::Test {
 protected:
  // Runs once for the suite. It renders 5 presses of each finger and keeps both the grey pictures
  // and their templates, because extraction is slow.
  static void SetUpTestSuite() {
    PrintGenerator prints;
    for (const auto f : kFingers) {
      for (std::uint32_t p = 0; p < 5; ++p) {
        grey_[f].push_back(to_grey8(prints.impression(f, p, kSide, kSide)));
        templates_[f].push_back(extract(grey_[f].back()));
      }
    }
  }
  // Clears the static maps so their memory does not outlive the suite.
  static void TearDownTestSuite() {
    grey_.clear();
    templates_.clear();
  }

  static const std::vector<std::uint8_t>& grey(std::uint32_t finger, std::uint32_t press) {
    return grey_.at(finger).at(press);
  }
  static Template extract(const std::vector<std::uint8_t>& pixels) {
    return extract_template(pixels.data(), kSide, kSide);
  }
  static const Template& plain(std::uint32_t finger, std::uint32_t press) { return templates_.at(finger).at(press); }
  // The first kEnrollPresses templates of a finger, as a view into templates_ with no copy.
  static std::span<const Template> enrolled(std::uint32_t finger) {
    return std::span<const Template>(templates_.at(finger)).first(kEnrollPresses);
  }

  static inline std::map<std::uint32_t, std::vector<std::vector<std::uint8_t>>> grey_;
  static inline std::map<std::uint32_t, std::vector<Template>> templates_;
};

TEST_F(MinutiaMatcher, LaterPressesOfAnEnrolledFingerMatch) {
  for (const auto f : kFingers) {
    const auto enrolled_templates = enrolled(f);
    for (std::uint32_t p = kEnrollPresses; p < 5; ++p) {
      EXPECT_GE(best_match_score(plain(f, p), enrolled_templates), kMatchThreshold) << "finger " << f << " press " << p;
    }
  }
}

// Every press of another finger, enrolled ones included, must score below the threshold.
TEST_F(MinutiaMatcher, OtherFingersDoNotMatch) {
  for (const auto f : kFingers) {
    const auto enrolled_templates = enrolled(f);
    for (const auto other : kFingers) {
      if (other == f) continue;
      for (std::uint32_t p = 0; p < 5; ++p) {
        EXPECT_LT(best_match_score(plain(other, p), enrolled_templates), kMatchThreshold)
            << "finger " << other << " press " << p << " against finger " << f;
      }
    }
  }
}

TEST_F(MinutiaMatcher, AnInvertedPictureGivesTheSameMinutiaeWithLinesSwapped) {
  for (const auto f : kFingers) {
    const Template& original = plain(f, 3);
    const Template negative = extract(test::inverted(grey(f, 3)));
    ASSERT_FALSE(original.empty());
    // Inverting must not change which blocks hold print.
    EXPECT_EQ(original.blocks, negative.blocks);
    EXPECT_EQ(original.minutiae.size(), negative.minutiae.size());
    // Rounding may move the odd minutia; nearly all must reappear on the other lines.
    std::size_t found = 0;
    for (const auto& m : original.minutiae) {
      found += std::any_of(negative.minutiae.begin(), negative.minutiae.end(), [&](const Minutia& n) {
        // A counterpart has the opposite bright flag, lies within one pixel on each axis and
        // differs in angle by less than 0.1.
        return n.bright != m.bright && std::abs(n.x - m.x) <= 1 && std::abs(n.y - m.y) <= 1 &&
               std::abs(n.angle - m.angle) < 0.1f;
      });
    }
    // At least 90 % found, in integer arithmetic: with 50 minutiae, 45 must be found.
    EXPECT_GE(found * 10, original.minutiae.size() * 9) << "finger " << f;
    // Matching the negative against the original must still score at least 95.
    EXPECT_GE(match_score(negative, original), 95);
  }
}

TEST_F(MinutiaMatcher, UploadedAndDefectivePicturesMatchTheEnrolledFinger) {
  const auto enrolled_templates = enrolled(2);
  const auto& probe = grey(2, 4);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> pixels;
  };
  const Case cases[] = {
      {"inverted", test::inverted(probe)},
      {"stretched, equalised, inverted", test::stretched_equalised_inverted(probe)},
      {"stuck pixels", test::with_stuck_pixels(probe, 40, 9)},
      {"stuck pixels, then the host's conversion",
       test::stretched_equalised_inverted(test::with_stuck_pixels(probe, 40, 10))},
  };
  const int untouched = best_match_score(plain(2, 4), enrolled_templates);
  for (const auto& c : cases) {
    const int score = best_match_score(extract(c.pixels), enrolled_templates);
    EXPECT_GE(score, kMatchThreshold) << c.name;
    // Each edited picture must also keep two thirds of the untouched score. With integer division,
    // an untouched 61 requires 40.
    EXPECT_GE(score, untouched * 2 / 3) << c.name;
  }
}

// Enrolled templates come from converted pictures, while the probes are plain ones, so the match
// crosses polarity.
TEST_F(MinutiaMatcher, EnrollingFromAnInvertedPictureWorksToo) {
  std::vector<Template> enrolled_templates;
  for (std::uint32_t p = 0; p < kEnrollPresses; ++p)
    enrolled_templates.push_back(extract(test::stretched_equalised_inverted(grey(3, p))));
  EXPECT_GE(best_match_score(plain(3, 3), enrolled_templates), kMatchThreshold);
  EXPECT_LT(best_match_score(plain(1, 3), enrolled_templates), kMatchThreshold);
}

TEST_F(MinutiaMatcher, FakeFingersAndEmptySensorsMatchNothing) {
  const SignalImage fake = PrintGenerator::fake_impression(3, kSide, kSide);
  // A uniform light picture with no ridges, standing for an empty sensor.
  const std::vector<std::uint8_t> blank(static_cast<std::size_t>(kSide) * kSide, 250);
  for (const auto& pixels : {to_grey8(fake), blank}) {
    const Template t = extract(pixels);
    for (const auto f : kFingers) EXPECT_LT(best_match_score(t, enrolled(f)), kMatchThreshold);
  }
  // Nothing can be extracted from a uniform picture.
  EXPECT_TRUE(extract(blank).empty());
}

TEST_F(MinutiaMatcher, TemplatesSurviveSerialization) {
  const Template& t = plain(1, 0);
  ASSERT_FALSE(t.empty());
  const auto bytes = serialize(t);
  const auto back = deserialize(bytes);
  ASSERT_TRUE(back.has_value());
  // Serialising the read-back template gives the same bytes again.
  EXPECT_EQ(serialize(*back), bytes);
  EXPECT_EQ(back->width, t.width);
  EXPECT_EQ(back->height, t.height);
  EXPECT_EQ(back->blocks, t.blocks);
  ASSERT_EQ(back->minutiae.size(), t.minutiae.size());
  // The score may differ by up to 3 between the original template and the one read back.
  EXPECT_NEAR(match_score(plain(1, 3), *back), match_score(plain(1, 3), t), 3);
}

TEST_F(MinutiaMatcher, DamagedTemplateBytesAreRejected) {
  const auto good = serialize(plain(2, 0));
  ASSERT_TRUE(deserialize(good).has_value());

  Template outside = plain(2, 0);
  ASSERT_FALSE(outside.empty());
  // Moves one minutia 40 pixels past the right edge, so it serialises into bytes that must be
  // refused.
  outside.minutiae[0].x = kSide + 40;

  std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases;
  cases.push_back({"empty", {}});
  // Only the first 10 bytes are kept.
  cases.push_back({"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 10)});
  cases.push_back({"truncated by one", std::vector<std::uint8_t>(good.begin(), good.end() - 1)});
  auto longer = good;
  longer.push_back(0);
  cases.push_back({"one byte too many", longer});
  auto magic = good;
  magic[0] = 'X';
  cases.push_back({"wrong magic", magic});
  auto flipped = good;
  // Flips one bit in the middle of an otherwise valid template.
  flipped[good.size() / 2] ^= 0x10;
  cases.push_back({"changed body", flipped});
  auto count = good;
  // Bytes 8 and 9 are overwritten with 0xFF; the case name treats them as the minutia count.
  count[8] = 0xFF;
  count[9] = 0xFF;
  cases.push_back({"minutia count too large", count});
  cases.push_back({"minutia outside the picture", serialize(outside)});
  // 300 bytes of arbitrary content, built by reusing the stuck-pixel helper on a constant buffer.
  cases.push_back({"noise", test::with_stuck_pixels(std::vector<std::uint8_t>(300, 7), 150, 1)});
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(deserialize(bytes).has_value()) << name;
}

TEST_F(MinutiaMatcher, AnyPictureSizeIsHandled) {
  struct Size {
    int w, h;
  };
  PrintGenerator prints(1);
  const Template& reference = plain(1, 0);
  for (const Size s :
       {Size{1, 1}, Size{2, 255}, Size{255, 2}, Size{23, 23}, Size{24, 24}, Size{61, 37}, Size{255, 255}}) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    const auto pixels = to_grey8(prints.impression(1, 0, s.w, s.h));
    const Template t = extract_template(pixels.data(), s.w, s.h);
    EXPECT_EQ(t.width, s.w);
    EXPECT_EQ(t.height, s.h);
    const auto back = deserialize(serialize(t));
    ASSERT_TRUE(back.has_value());
    // Comparing templates of different sizes must work in both orders and give a score no lower
    // than 0.
    EXPECT_GE(match_score(*back, reference), 0);
    EXPECT_GE(match_score(reference, *back), 0);
  }
  // Null pixels or a zero side give an empty template instead of failing.
  EXPECT_TRUE(extract_template(nullptr, 10, 10).empty());
  EXPECT_TRUE(extract_template(grey(1, 0).data(), 0, 160).empty());
}

}  // namespace
}  // namespace dactyl::sim
