#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "imaging/defect_map.h"
#include "imaging/defect_repair.h"
#include "imaging/display_conversion.h"
#include "imaging/image_geometry.h"
#include "reference_image_processing.h"

namespace dactyl::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An image of `geometry` whose every pixel is `fill`.
Bytes Filled(const ImageGeometry& geometry, std::uint32_t fill) {
  Bytes image(geometry.image_bytes());
  for (std::size_t i = 0; i < geometry.pixel_count(); ++i) write_pixel(image, geometry.bytes_per_pixel, i, fill);
  return image;
}

void Set(Bytes& image, const ImageGeometry& g, int row, int column, std::uint32_t value) {
  write_pixel(image, g.bytes_per_pixel, static_cast<std::size_t>(row) * g.width + column, value);
}

std::uint32_t Get(const Bytes& image, const ImageGeometry& g, int row, int column) {
  return read_pixel(image, g.bytes_per_pixel, static_cast<std::size_t>(row) * g.width + column);
}

DefectMap MapOf(const ImageGeometry& g, std::vector<DefectPixel> defects) { return DefectMap::from_list(g, defects); }

// ---- defect map ----------------------------------------------------------------------------

TEST(DefectMap, RangeLimitsAreGoodAndOneBeyondIsDefective) {
  const ImageGeometry g{8, 5, 1};
  Bytes base = Filled(g, 100);
  Set(base, g, 2, 2, 30);
  Set(base, g, 2, 3, 29);
  Set(base, g, 2, 4, 180);
  Set(base, g, 2, 5, 181);
  Set(base, g, 2, 1, 0);    // border column
  Set(base, g, 2, 6, 255);  // border column (width − 2)
  Set(base, g, 1, 3, 0);    // border row
  Set(base, g, 3, 3, 255);  // border row (height − 2)

  const auto map = DefectMap::from_base_image(g, base);
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->defects(), (std::vector<DefectPixel>{{2, 3}, {2, 5}}));
  EXPECT_TRUE(map->is_defective(2, 3));
  EXPECT_FALSE(map->is_defective(2, 2));
  EXPECT_FALSE(map->is_defective(1, 3));
  EXPECT_FALSE(map->is_defective(-1, 3));
  EXPECT_FALSE(map->is_defective(2, 99));
}

TEST(DefectMap, ReadsSixteenBitBaseLittleEndian) {
  const ImageGeometry g{6, 6, 2};  // interior: rows 2..3, columns 2..3
  Bytes base = Filled(g, 100);
  auto setBytes = [&](int row, int column, std::uint8_t first, std::uint8_t second) {
    base[2 * static_cast<std::size_t>(row * 6 + column)] = first;
    base[2 * static_cast<std::size_t>(row * 6 + column) + 1] = second;
  };
  setBytes(2, 2, 0x64, 0x00);  // 100: good (25600 if read the other way round)
  setBytes(2, 3, 0x00, 0x64);  // 25600: defective
  setBytes(3, 2, 0xB4, 0x00);  // 180: good
  setBytes(3, 3, 0xB5, 0x00);  // 181: defective

  const auto map = DefectMap::from_base_image(g, base);
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->defects(), (std::vector<DefectPixel>{{2, 3}, {3, 3}}));
}

TEST(DefectMap, ImagesWithoutInteriorAndShortBuffersAreHandled) {
  for (const ImageGeometry g :
       {ImageGeometry{0, 0, 1}, ImageGeometry{4, 9, 1}, ImageGeometry{9, 4, 2}, ImageGeometry{1, 1, 2}}) {
    const auto map = DefectMap::from_base_image(g, Filled(g, 0));
    ASSERT_TRUE(map.has_value());
    EXPECT_TRUE(map->empty());
  }
  const ImageGeometry g{8, 8, 2};
  EXPECT_FALSE(DefectMap::from_base_image(g, Bytes(g.image_bytes() - 1)).has_value());
  EXPECT_FALSE(DefectMap::from_base_image(ImageGeometry{8, 8, 3}, Bytes(8 * 8 * 3)).has_value());
}

// ---- repair --------------------------------------------------------------------------------

struct RepairCase {
  const char* name;
  int bytes_per_pixel;
  std::vector<DefectPixel> defects;
  std::vector<std::uint32_t> row;       // row 2 of the image before
  std::vector<std::uint32_t> expected;  // row 2 after
};

TEST(repair_defects, RepairsRowAfterTheNeighbourRules) {
  // Width 12: columns 2..9 may serve as neighbours; 0, 1, 10, 11 never do.
  const std::vector<RepairCase> cases = {
      {"mean of both sides, truncated",
       1,
       {{2, 5}},
       {0, 0, 10, 11, 3, 99, 6, 13, 14, 15, 0, 0},
       {0, 0, 10, 11, 3, 4, 6, 13, 14, 15, 0, 0}},
      {"adjacent defects share the outer neighbours",
       1,
       {{2, 5}, {2, 6}},
       {0, 0, 10, 11, 20, 99, 98, 40, 14, 15, 0, 0},
       {0, 0, 10, 11, 20, 30, 30, 40, 14, 15, 0, 0}},
      {"no right neighbour below width-2: left alone",
       1,
       {{2, 8}, {2, 9}},
       {0, 0, 10, 11, 12, 13, 14, 77, 99, 98, 200, 200},
       {0, 0, 10, 11, 12, 13, 14, 77, 77, 77, 200, 200}},
      {"no left neighbour from column 2: right alone",
       1,
       {{2, 2}, {2, 3}},
       {200, 200, 99, 98, 55, 13, 14, 15, 16, 17, 0, 0},
       {200, 200, 55, 55, 55, 13, 14, 15, 16, 17, 0, 0}},
      {"defects are never neighbours, even far apart",
       1,
       {{2, 3}, {2, 4}, {2, 5}, {2, 7}},
       {0, 0, 8, 90, 91, 92, 30, 93, 50, 17, 0, 0},
       {0, 0, 8, 19, 19, 19, 30, 40, 50, 17, 0, 0}},
      {"sixteen-bit pixels, little-endian",
       2,
       {{2, 4}},
       {0, 0, 1, 0x1234, 0xFFFF, 0x0102, 1, 1, 1, 1, 0, 0},
       {0, 0, 1, 0x1234, 0x099B, 0x0102, 1, 1, 1, 1, 0, 0}},
      {"sixteen-bit mean of two large values",
       2,
       {{2, 4}},
       {0, 0, 1, 0xFFFF, 0, 0xFFFD, 1, 1, 1, 1, 0, 0},
       {0, 0, 1, 0xFFFF, 0xFFFE, 0xFFFD, 1, 1, 1, 1, 0, 0}},
  };
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageGeometry g{12, 5, c.bytes_per_pixel};
    Bytes image = Filled(g, 7);
    for (int x = 0; x < 12; ++x) Set(image, g, 2, x, c.row[static_cast<std::size_t>(x)]);
    Bytes expected = image;
    for (int x = 0; x < 12; ++x) Set(expected, g, 2, x, c.expected[static_cast<std::size_t>(x)]);

    EXPECT_EQ(repair_defects(MapOf(g, c.defects), g, image), RepairResult::kRepaired);
    EXPECT_EQ(image, expected);
  }
}

TEST(repair_defects, DefectWithoutGoodNeighbourLeavesImageUnchanged) {
  const ImageGeometry g{8, 6, 2};
  Bytes image = Filled(g, 500);
  Set(image, g, 2, 3, 9999);
  // Row 2 is repairable and comes first; row 3 has every usable column (2..5) defective.
  const DefectMap map = MapOf(g, {{2, 3}, {3, 2}, {3, 3}, {3, 4}, {3, 5}});
  const Bytes before = image;
  EXPECT_EQ(repair_defects(map, g, image), RepairResult::kNoGoodNeighbour);
  EXPECT_EQ(image, before);
}

TEST(repair_defects, TooNarrowForAnyNeighbourIsTheNoNeighbourCase) {
  const ImageGeometry g{5, 5, 1};  // only column 2 is inside the border
  Bytes image = Filled(g, 40);
  const Bytes before = image;
  EXPECT_EQ(repair_defects(MapOf(g, {{2, 2}}), g, image), RepairResult::kNoGoodNeighbour);
  EXPECT_EQ(image, before);
}

TEST(repair_defects, DefectsOutsideTheCurrentImageAreSkipped) {
  // Map taken at 20 × 20; the device now reports 10 × 6. Row 8 and column 15 are outside.
  const ImageGeometry mapGeometry{20, 20, 1};
  const DefectMap map = MapOf(mapGeometry, {{3, 4}, {3, 15}, {8, 4}});
  const ImageGeometry now{10, 6, 1};
  Bytes image = Filled(now, 50);
  Set(image, now, 3, 4, 0);
  Set(image, now, 3, 5, 70);
  EXPECT_EQ(repair_defects(map, now, image), RepairResult::kRepaired);
  EXPECT_EQ(Get(image, now, 3, 4), 60u);
  Bytes expected = Filled(now, 50);
  Set(expected, now, 3, 4, 60);
  Set(expected, now, 3, 5, 70);
  EXPECT_EQ(image, expected);
}

TEST(repair_defects, RefusesBufferShorterThanOneImage) {
  const ImageGeometry g{10, 10, 2};
  Bytes image(g.image_bytes() - 1, 9);
  const Bytes before = image;
  EXPECT_EQ(repair_defects(MapOf(g, {{4, 4}}), g, image), RepairResult::kImageUnusable);
  EXPECT_EQ(image, before);
}

// ---- display conversion --------------------------------------------------------------------

Bytes Encode16(const std::vector<std::uint16_t>& pixels) {
  Bytes bytes(pixels.size() * 2);
  for (std::size_t i = 0; i < pixels.size(); ++i) write_pixel(bytes, 2, i, pixels[i]);
  return bytes;
}

// A fingerprint-like picture: an elliptical finger with ridges on a noisy background. The
// amplitudes vary so that some images reach the top of the 16-bit range.
std::vector<std::uint16_t> FingerImage(std::mt19937& rng, int width, int height) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double cx = width * unit(rng);
  const double cy = height * unit(rng);
  const double rx = 1.0 + width * 0.6 * unit(rng);
  const double ry = 1.0 + height * 0.6 * unit(rng);
  const double background = 3000.0 * unit(rng);
  const double finger = 2000.0 + 60000.0 * unit(rng);
  const double ridge = finger * 0.5 * unit(rng);
  const double period = 2.0 + 8.0 * unit(rng);
  const double angle = 3.14159 * unit(rng);
  const double noise = 1500.0 * unit(rng);
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = (x - cx) / rx;
      const double dy = (y - cy) / ry;
      double v = background;
      if (dx * dx + dy * dy <= 1.0) {
        const double phase = (x * std::cos(angle) + y * std::sin(angle)) * 6.2832 / period;
        v = finger + ridge * std::sin(phase);
      }
      v += noise * (unit(rng) - 0.5);
      pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
    }
  }
  return pixels;
}

Bytes Convert(const Bytes& image16, int width, int height) {
  Bytes out(static_cast<std::size_t>(width) * height, 0xAA);
  EXPECT_TRUE(Convert16To8(image16, out, width, height));
  return out;
}

TEST(DisplayConversion, NothingAboveThresholdGivesWhite) {
  for (const std::uint16_t level : {std::uint16_t{0}, std::uint16_t{1000}}) {
    // A flat image: either nothing exceeds the threshold, or everything does and the
    // stretch has no range. Both must come out white without dividing by zero.
    const Bytes image16 = Encode16(std::vector<std::uint16_t>(40 * 33, level));
    EXPECT_EQ(Convert(image16, 40, 33), Bytes(40 * 33, 255)) << level;
  }
  // Dim background with one bright pixel that lifts the threshold (block mean 355, threshold
  // 106) above the background: no run of three exceeds anywhere.
  std::vector<std::uint16_t> pixels(32 * 32, 100);
  pixels[16 * 32 + 16] = 65535;
  EXPECT_EQ(Convert(Encode16(pixels), 32, 32), Bytes(32 * 32, 255));
}

TEST(DisplayConversion, FingerAreaIsDrawnOnWhite) {
  std::mt19937 rng(7);
  std::vector<std::uint16_t> pixels(64 * 64, 200);
  for (int y = 20; y < 44; ++y) {
    for (int x = 16; x < 48; ++x)
      pixels[static_cast<std::size_t>(y) * 64 + x] =
          static_cast<std::uint16_t>(8000 + 4000 * ((x / 3) % 2) + rng() % 500);
  }
  const Bytes out = Convert(Encode16(pixels), 64, 64);
  EXPECT_EQ(out[0], 255);  // far background
  EXPECT_EQ(out[63 * 64 + 63], 255);
  const auto [lo, hi] = std::minmax_element(out.begin() + 30 * 64 + 20, out.begin() + 30 * 64 + 44);
  EXPECT_LT(*lo, 64);  // ridges dark, valleys light
  EXPECT_GT(*hi, 192);
}

// Worked by hand. An image under three rows or columns has no 16 x 16 block (threshold 0)
// and its columns fall back to spans over the whole height, so every pixel is finger.
TEST(DisplayConversion, HandWorkedSingleRow) {
  // 300 600 900, smoothed with the edges repeated: (300+300+600)/3 = 400, (300+600+900)/3 = 600,
  // (600+900+900)/3 = 800. Sharpened, 9p minus the eight neighbours: 9*400 - (5*400 + 3*600) =
  // -200 -> 0; 9*600 - (3*400 + 2*600 + 3*800) = 600; 9*800 - (3*600 + 5*800) = 1400.
  // Stretched over the nonzero values (2 of them, none cut): low 600, high 1400 -> 0 0 255.
  // Inverted: 255 255 0. Equalised over the 3 finger pixels: 0 -> 1*255/3 = 85, 255 -> 255.
  EXPECT_EQ(Convert(Encode16({300, 600, 900}), 3, 1), (Bytes{255, 255, 85}));
  // The same ramp falling: the picture mirrors.
  EXPECT_EQ(Convert(Encode16({900, 600, 300}), 3, 1), (Bytes{85, 255, 255}));
}

TEST(DisplayConversion, HandWorkedRowLevelling) {
  // Rows of 1000, 2000 and 3000 are each levelled to the mean of the rows, 2000: the image is
  // flat and comes out white. Without the levelling the rows would smooth to 1333, 2000, 2666
  // and sharpen to 0, 2003, 4664, which stretch to 0, 0, 255: a black last row.
  const Bytes image16 = Encode16({1000, 1000, 1000, 2000, 2000, 2000, 3000, 3000, 3000});
  EXPECT_EQ(Convert(image16, 3, 3), Bytes(9, 255));
}

TEST(DisplayConversion, LeavesInputUnchangedAndAllowsOutputOverInput) {
  std::mt19937 rng(11);
  const Bytes image16 = Encode16(FingerImage(rng, 50, 37));
  const Bytes copy = image16;
  const Bytes expected = reference::Convert16To8(image16, 50, 37);
  EXPECT_EQ(Convert(image16, 50, 37), expected);
  EXPECT_EQ(image16, copy);

  Bytes shared = image16;  // the 8-bit result lands in the first half of the same buffer
  ASSERT_TRUE(Convert16To8(shared, shared, 50, 37));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), shared.begin()));
}

TEST(DisplayConversion, RefusesShortBuffersAndNegativeSizes) {
  const Bytes image16(2 * 10 * 10, 0x40);
  Bytes out(10 * 10 - 1, 0xAA);
  EXPECT_FALSE(Convert16To8(image16, out, 10, 10));
  EXPECT_EQ(out, Bytes(10 * 10 - 1, 0xAA));
  Bytes full(10 * 10, 0xAA);
  EXPECT_FALSE(Convert16To8(Bytes(2 * 10 * 10 - 1), full, 10, 10));
  EXPECT_FALSE(Convert16To8(image16, full, -1, 10));
  EXPECT_EQ(full, Bytes(10 * 10, 0xAA));
  EXPECT_TRUE(Convert16To8(image16, full, 0, 10));
}

// ---- optimised against reference, bit for bit ---------------------------------------------

Bytes RandomBase(std::mt19937& rng, const ImageGeometry& g, double density) {
  std::bernoulli_distribution defective(density);
  std::uniform_int_distribution<std::uint32_t> good(kDefectLow, kDefectHigh);
  std::uniform_int_distribution<std::uint32_t> low(0, kDefectLow - 1);
  std::uniform_int_distribution<std::uint32_t> high(kDefectHigh + 1, g.bytes_per_pixel == 1 ? 255 : 65535);
  Bytes base(g.image_bytes());
  for (std::size_t i = 0; i < g.pixel_count(); ++i) {
    const std::uint32_t v = !defective(rng) ? good(rng) : (rng() % 2 ? low(rng) : high(rng));
    write_pixel(base, g.bytes_per_pixel, i, v);
  }
  return base;
}

Bytes RandomImage(std::mt19937& rng, const ImageGeometry& g) {
  Bytes image(g.image_bytes());
  for (auto& b : image) b = static_cast<std::uint8_t>(rng());
  return image;
}

TEST(ImageProcessingAgainstReference, DefectMapAndRepair) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> size(0, 28);
  std::uniform_real_distribution<double> density(0.0, 1.0);
  int repaired = 0;
  int refused = 0;
  for (int round = 0; round < 600; ++round) {
    const ImageGeometry g{size(rng), size(rng), rng() % 2 ? 2 : 1};
    // Mostly sparse maps, where the rows have neighbours; some dense ones that run out.
    const double p = round % 4 == 0 ? density(rng) : density(rng) * 0.3;
    const Bytes base = RandomBase(rng, g, p);
    const std::vector<DefectPixel> expectedList = reference::FindDefects(g, base);
    const auto map = DefectMap::from_base_image(g, base);
    ASSERT_TRUE(map.has_value());
    ASSERT_EQ(map->defects(), expectedList) << "round " << round;

    // Usually the image has the map's geometry; sometimes the device reports another one.
    ImageGeometry now = g;
    if (round % 5 == 0) now = ImageGeometry{size(rng), size(rng), rng() % 2 ? 2 : 1};
    Bytes image = RandomImage(rng, now);
    Bytes expected = image;
    const int expectedResult = reference::CorrectDefects(expectedList, now, expected);
    const RepairResult result = repair_defects(*map, now, image);
    ASSERT_EQ(static_cast<int>(result), expectedResult) << "round " << round;
    ASSERT_EQ(image, expected) << "round " << round;
    (expectedResult == 0 ? repaired : refused) += 1;
  }
  EXPECT_GT(repaired, 300);  // both outcomes were really exercised
  EXPECT_GT(refused, 20);
}

TEST(ImageProcessingAgainstReference, RepairOnFullSizeSensor) {
  std::mt19937 rng(4242);
  for (const int bpp : {1, 2}) {
    const ImageGeometry g{255, 255, bpp};
    const Bytes base = RandomBase(rng, g, 0.01);
    const auto map = DefectMap::from_base_image(g, base);
    ASSERT_TRUE(map.has_value());
    ASSERT_EQ(map->defects(), reference::FindDefects(g, base));
    Bytes image = RandomImage(rng, g);
    Bytes expected = image;
    ASSERT_EQ(reference::CorrectDefects(map->defects(), g, expected), 0);
    ASSERT_EQ(repair_defects(*map, g, image), RepairResult::kRepaired);
    ASSERT_EQ(image, expected);
  }
}

std::vector<std::uint16_t> ConversionInput(std::mt19937& rng, int kind, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  switch (kind) {
    case 0: return FingerImage(rng, width, height);
    case 1: {  // full-range noise: overflows every intermediate step that can overflow
      std::vector<std::uint16_t> p(n);
      for (auto& v : p) v = static_cast<std::uint16_t>(rng());
      return p;
    }
    case 2: {  // few distinct values: ties in every histogram
      std::vector<std::uint16_t> p(n);
      for (auto& v : p) v = static_cast<std::uint16_t>((rng() % 4) * 1000);
      return p;
    }
    case 3: {  // bright line segments on a dim background: finger spans with gaps and
               // columns that only the column rule (or only the row rule) catches
      std::vector<std::uint16_t> p(n);
      for (auto& v : p) v = static_cast<std::uint16_t>(rng() % 600);
      const int segments = 1 + static_cast<int>(rng() % 6);
      for (int s = 0; s < segments; ++s) {
        const bool vertical = rng() % 2 == 0;
        const int x0 = static_cast<int>(rng() % static_cast<unsigned>(width));
        const int y0 = static_cast<int>(rng() % static_cast<unsigned>(height));
        const int length = 1 + static_cast<int>(rng() % 20);
        const int thickness = 1 + static_cast<int>(rng() % 2);
        const auto level = static_cast<std::uint16_t>(5000 + rng() % 20000);
        for (int a = 0; a < length; ++a) {
          for (int b = 0; b < thickness; ++b) {
            const int x = vertical ? x0 + b : x0 + a;
            const int y = vertical ? y0 + a : y0 + b;
            if (x < width && y < height) p[static_cast<std::size_t>(y) * width + x] = level;
          }
        }
      }
      return p;
    }
    default: return std::vector<std::uint16_t>(n, static_cast<std::uint16_t>(rng() % 3 == 0 ? 0 : rng()));
  }
}

TEST(ImageProcessingAgainstReference, DisplayConversion) {
  std::mt19937 rng(1234567);
  std::uniform_int_distribution<int> small(1, 12);
  std::uniform_int_distribution<int> medium(13, 64);
  DisplayConverter converter;  // reused across sizes that grow and shrink
  for (int round = 0; round < 250; ++round) {
    const int width = round % 3 == 0 ? small(rng) : medium(rng);
    const int height = round % 4 == 0 ? small(rng) : medium(rng);
    const Bytes image16 = Encode16(ConversionInput(rng, round % 5, width, height));
    const Bytes expected = reference::Convert16To8(image16, width, height);

    Bytes out(static_cast<std::size_t>(width) * height);
    ASSERT_TRUE(converter.convert(image16, out, width, height));
    ASSERT_EQ(out, expected) << "round " << round << " " << width << "x" << height;
  }
}

// Under five pixels high or wide the fall-back finger spans and the row-level window are cut
// to the image; every small size and kind of content goes through those paths.
TEST(ImageProcessingAgainstReference, DisplayConversionOnTinyImages) {
  std::mt19937 rng(31);
  for (int width = 1; width <= 6; ++width) {
    for (int height = 1; height <= 6; ++height) {
      for (int round = 0; round < 15; ++round) {
        const Bytes image16 = Encode16(ConversionInput(rng, round % 5, width, height));
        ASSERT_EQ(Convert(image16, width, height), reference::Convert16To8(image16, width, height))
            << width << "x" << height << " round " << round;
      }
    }
  }
}

TEST(ImageProcessingAgainstReference, DisplayConversionOnFullSizeSensorFromSeveralThreads) {
  std::vector<Bytes> inputs;
  std::vector<Bytes> expected;
  std::mt19937 rng(99);
  for (int i = 0; i < 2; ++i) {
    inputs.push_back(Encode16(ConversionInput(rng, i % 2, 255, 255)));
    expected.push_back(reference::Convert16To8(inputs.back(), 255, 255));
  }
  std::vector<Bytes> results(inputs.size() * 2);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < inputs.size(); ++i) results[t * inputs.size() + i] = Convert(inputs[i], 255, 255);
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], expected[i % inputs.size()]) << i;
}

}  // namespace
}  // namespace dactyl::link
