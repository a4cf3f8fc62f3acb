// The look both windows draw from, tested once for both: every layout in
// both languages (nothing overlaps, every caption fits by a measuring
// stand-in), caption breaking, the image view's picture, the bars' plan and
// where the Virtual finger panel opens.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "station/core/ui_text.h"
#include "station/look/caption_fit.h"
#include "station/look/main_captions.h"
#include "station/look/main_layout.h"
#include "station/look/panel_place.h"
#include "station/look/progress_plan.h"
#include "station/look/shown_image.h"

using namespace dactyl::station;
using namespace dactyl::station::look;

namespace {

// A bold sans face as the windows' fonts measure it: a Latin character is
// about six tenths of the height wide, an ideograph or kana a whole height;
// a line is a little higher than the characters.
int CodePoints(const std::string& text, int& wide) {
  int narrow = 0;
  wide = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    (length >= 3 ? wide : narrow) += 1;
    i += length;
  }
  return narrow;
}
TextExtent StandInMeasure(const std::string& text, int pixels) {
  int wide = 0;
  const int narrow = CodePoints(text, wide);
  return TextExtent{(narrow * pixels * 62 + 99) / 100 + wide * pixels, pixels * 6 / 5 + 1, pixels * 6 / 5 + 2};
}
const Measure kMeasure = StandInMeasure;

ConfigRecord FullConfig(int language) {
  ConfigRecord c;
  c.IMAGE_VIEWER_ENABLE = 1;
  c.VERIFY_ENABLE = 1;
  c.IDENTIFY_ENABLE = 1;
  c.ENROLL_ENABLE = 1;
  c.REMOVE_ENABLE = 1;
  c.DELETE_ALL_ENABLE = 0;
  c.SHOW_APP_NAME = 1;
  c.ENROLL_FINGER_NUMBER = 5;
  c.ENROLL_TIMES = 8;
  c.UI_LANGUAGE = language;
  return c;
}

struct LayoutCase {
  const char* name;
  std::function<void(ConfigRecord&)> change;
};
const LayoutCase kLayouts[] = {
    {"everything, Remove", [](ConfigRecord&) {}},
    {"Delete All instead of Remove", [](ConfigRecord& c) { c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 1; }},
    {"Remove and Delete All", [](ConfigRecord& c) { c.DELETE_ALL_ENABLE = 1; }},
    {"no Verify", [](ConfigRecord& c) { c.VERIFY_ENABLE = 0; }},
    {"no Verify, no Remove", [](ConfigRecord& c) { c.VERIFY_ENABLE = 0, c.REMOVE_ENABLE = 0; }},
    {"Remove only", [](ConfigRecord& c) { c.VERIFY_ENABLE = 0, c.ENROLL_ENABLE = 0; }},
    {"Delete All only",
     [](ConfigRecord& c) { c.VERIFY_ENABLE = 0, c.ENROLL_ENABLE = 0, c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 1; }},
    {"nothing",
     [](ConfigRecord& c) { c.VERIFY_ENABLE = 0, c.ENROLL_ENABLE = 0, c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 0; }},
    {"no Enroll", [](ConfigRecord& c) { c.ENROLL_ENABLE = 0; }},
    {"no Enroll, Delete All",
     [](ConfigRecord& c) { c.ENROLL_ENABLE = 0, c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 1; }},
    {"no viewer", [](ConfigRecord& c) { c.IMAGE_VIEWER_ENABLE = 0; }},
    {"no viewer, Verify and Delete All",
     [](ConfigRecord& c) {
       c.IMAGE_VIEWER_ENABLE = 0, c.ENROLL_ENABLE = 0, c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 1;
     }},
    {"no viewer, Enroll and Delete All",
     [](ConfigRecord& c) {
       c.IMAGE_VIEWER_ENABLE = 0, c.VERIFY_ENABLE = 0, c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 1;
     }},
    {"no viewer, Delete All only",
     [](ConfigRecord& c) {
       c.IMAGE_VIEWER_ENABLE = 0, c.VERIFY_ENABLE = 0, c.ENROLL_ENABLE = 0, c.REMOVE_ENABLE = 0;
       c.DELETE_ALL_ENABLE = 1;
     }},
    {"one row, Delete All",
     [](ConfigRecord& c) { c.ENROLL_FINGER_NUMBER = 1, c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 1; }},
    {"three rows, no Identify", [](ConfigRecord& c) { c.ENROLL_FINGER_NUMBER = 3, c.IDENTIFY_ENABLE = 0; }},
    {"no rows", [](ConfigRecord& c) { c.ENROLL_FINGER_NUMBER = 0; }},
    {"sixteen steps, no name", [](ConfigRecord& c) { c.ENROLL_TIMES = 16, c.SHOW_APP_NAME = 0; }},
    {"capture only", [](ConfigRecord& c) { c.CAPTURE_IMAGE_ONLY_ENABLE = 1; }},
};

struct Named {
  std::string name;
  Box box;
};
std::vector<Named> ShownControls(const MainLayout& l) {
  std::vector<Named> all = {
      {"close", l.close},          {"minimise", l.minimize},      {"status", l.status},      {"image", l.image},
      {"Delete All", l.deleteAll}, {"card power", l.cardPower},   {"Identify", l.identify},  {"Cancel", l.cancel},
      {"Setting", l.setting},      {"Continue", l.continueImage}, {"Single", l.singleImage}, {"Save", l.saveImage}};
  for (std::size_t row = 0; row < 5; ++row) {
    const std::string n = std::to_string(row + 1);
    all.push_back({"Enroll " + n, l.enroll[row]});
    all.push_back({"Verify " + n, l.verify[row]});
    all.push_back({"Remove " + n, l.remove[row]});
    all.push_back({"bar " + n, l.progress[row]});
    all.push_back({"label " + n, l.label[row]});
  }
  std::vector<Named> shown;
  for (const Named& n : all) {
    if (n.box.shown) shown.push_back(n);
  }
  return shown;
}

std::string WithoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

}  // namespace

// Every layout in both languages: each control shown lies inside the window
// and covers no other, and every caption a button may show fits it whole at
// the height its group shares, at a readable size.
TEST(StationLook, EveryLayoutInBothLanguagesFits) {
  for (int language : {UI_LANGUAGE_ENGLISH, UI_LANGUAGE_JAPANESE}) {
    for (const LayoutCase& layoutCase : kLayouts) {
      SCOPED_TRACE(std::string(layoutCase.name) + (language == UI_LANGUAGE_ENGLISH ? ", English" : ", Japanese"));
      ConfigRecord c = FullConfig(language);
      layoutCase.change(c);
      const MainLayout l = ComputeLayout(c);
      const Box window{0, 0, l.width, l.height};
      const std::vector<Named> shown = ShownControls(l);
      for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_TRUE(window.Contains(shown[i].box)) << shown[i].name << " leaves the window";
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
          EXPECT_FALSE(shown[i].box.Intersects(shown[j].box)) << shown[i].name << " covers " << shown[j].name;
        }
      }
      const MainCaptions captions = ComputeCaptions(c, l, kMeasure);
      for (int i = 0; i < kMainButtonCount; ++i) {
        const Box& box = ButtonBox(l, static_cast<MainButton>(i));
        if (!box.shown) continue;
        const ButtonCaption& caption = captions[static_cast<std::size_t>(i)];
        const Box area = CaptionArea(box.width, box.height);
        for (const std::string& text : caption.shows) {
          const FittedCaption fitted =
              FitCaption(text, box.width, box.height, StartHeight(caption.ownHeight, caption.limit), kMeasure);
          std::string joined;
          for (const std::string& line : fitted.lines) {
            joined += line;
            EXPECT_LE(kMeasure(line, fitted.pixels).width, area.width) << "\"" << line << "\" on button " << i;
          }
          EXPECT_EQ(WithoutSpaces(joined), WithoutSpaces(text));
          const TextExtent extent = kMeasure(text, fitted.pixels);
          const int high =
              fitted.lines.size() == 1 ? extent.height : static_cast<int>(fitted.lines.size()) * extent.lineSpacing;
          EXPECT_LE(high, area.height) << "\"" << text << "\" on button " << i;
          EXPECT_GE(fitted.pixels, 12) << "\"" << text << "\" on button " << i << " is too small to read";
        }
      }
    }
  }
}

// Captions break between words and between ideographs, never inside a word,
// and stay on one line when they fit.
TEST(StationLook, CaptionsBreakBetweenWordsAndIdeographs) {
  struct Case {
    std::string caption;
    int width;
    std::vector<std::string> lines;
  };
  // At 10 pixels a Latin character is 7 wide here, an ideograph 10.
  const Case cases[] = {
      {"Delete All", 100, {"Delete All"}},
      {"Delete All", 50, {"Delete", "All"}},
      {"Continue Image", 60, {"Continue", "Image"}},
      {"Enrollment", 30, {"Enrollment"}},  // one word stays whole, however narrow
      {"カード取り外し", 40, {"カード取", "り外し"}},
      {"カード取り外し", 70, {"カード取り外し"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BreakCaption(c.caption, c.width, 10, kMeasure), c.lines) << c.caption << " in " << c.width;
  }
}

// A caption too long for one line of a tall button breaks before it shrinks;
// on a low button it shrinks, and never below the smallest height.
TEST(StationLook, CaptionsBreakOnTallButtonsAndShrinkOnLowOnes) {
  const FittedCaption tall = FitCaption("Delete All", 80, 223, 15, kMeasure);
  EXPECT_EQ(tall.pixels, 15);
  EXPECT_EQ(tall.lines, (std::vector<std::string>{"Delete", "All"}));
  const FittedCaption low = FitCaption("Delete All", 80, 37, 15, kMeasure);
  EXPECT_LT(low.pixels, 15);
  EXPECT_EQ(low.lines, std::vector<std::string>{"Delete All"});
  const FittedCaption hopeless = FitCaption("Delete All", 20, 20, 15, kMeasure);
  EXPECT_EQ(hopeless.pixels, kSmallestCaptionHeight);
}

// The panel stands wholly on the work area: beside the window where there is
// room, else below, above or over it.
TEST(StationLook, VirtualFingerPanelOpensWhollyOnTheScreen) {
  struct Case {
    const char* what;
    Box window;
    Box work;
    int x;
    int y;
  };
  const Box panel{0, 0, 460, 170};
  const Case cases[] = {
      {"right of the window", Box{0, 0, 820, 400}, Box{0, 0, 1920, 1080}, 844, 0},
      {"right, pulled up onto the screen", Box{100, 1000, 820, 400}, Box{0, 0, 1920, 1080}, 944, 910},
      {"left of a window at the right edge", Box{1000, 100, 820, 400}, Box{0, 0, 1920, 1080}, 516, 100},
      {"below on 1024 x 768", Box{102, 100, 820, 400}, Box{0, 0, 1024, 768}, 102, 524},
      {"above a window low on the screen", Box{102, 350, 820, 400}, Box{0, 0, 1024, 768}, 102, 156},
      {"over the window on 800 x 560", Box{0, 0, 820, 400}, Box{0, 0, 800, 560}, 340, 0},
      {"below the top bar of a work area", Box{102, -40, 820, 400}, Box{0, 30, 1024, 738}, 102, 384},
      {"a second screen at the left", Box{-1700, 100, 820, 400}, Box{-1920, 0, 1920, 1080}, -856, 100},
  };
  for (const Case& c : cases) {
    const Box placed = PlacePanel(c.window, panel, c.work, 24);
    EXPECT_EQ(placed.x, c.x) << c.what;
    EXPECT_EQ(placed.y, c.y) << c.what;
    EXPECT_EQ(placed.width, panel.width);
    EXPECT_TRUE(c.work.Contains(placed)) << c.what;
  }
}

// The image view: the frame round the image's place, the image inside, black
// until the first image and again after a clear; a view smaller than the
// image cuts it off.
TEST(StationLook, ImageViewPicture) {
  ShownImage image;
  const auto pixel = [](const std::vector<std::uint32_t>& p, int w, int x, int y) {
    return p[static_cast<std::size_t>(y * w + x)];
  };
  // Before anything: the empty frame, black inside.
  std::vector<std::uint32_t> p = PaintImageFrame(200, 200, image);
  EXPECT_EQ(pixel(p, 200, 100, 100), 0u);
  EXPECT_EQ(pixel(p, 200, 0, 0), kFrameSurround);
  EXPECT_EQ(pixel(p, 200, 100, 19 - 2), kFrameLight);  // top edge: 160 high, from row 20
  EXPECT_EQ(pixel(p, 200, 19, 100), kFrameDark);       // left edge
  EXPECT_EQ(pixel(p, 200, 180, 100), kFrameDark);      // right edge, from column 20 + 160
  // An image of its own size, grey levels as they are.
  std::vector<unsigned char> grey(100 * 60, 200);
  grey[0] = 7;
  image.Show(100, 60, grey);
  p = PaintImageFrame(200, 200, image);
  EXPECT_EQ(pixel(p, 200, 50, 70), 0x070707u);
  EXPECT_EQ(pixel(p, 200, 149, 129), 0xC8C8C8u);
  EXPECT_EQ(pixel(p, 200, 150, 100), kFrameDark);
  int w = 0, h = 0;
  std::vector<unsigned char> copy;
  EXPECT_TRUE(image.Copy(w, h, copy));
  EXPECT_EQ(copy, grey);
  // A clear: the frame keeps its size and is black inside, as at the start;
  // there is nothing to save.
  image.Clear();
  p = PaintImageFrame(200, 200, image);
  EXPECT_EQ(pixel(p, 200, 50, 70), 0u);
  EXPECT_EQ(pixel(p, 200, 150, 100), kFrameDark);
  EXPECT_FALSE(image.Copy(w, h, copy));
  // A short buffer is made up with black; a large image is cut at the view.
  image.Show(300, 300, std::vector<unsigned char>(10, 255));
  p = PaintImageFrame(200, 200, image);
  ASSERT_EQ(p.size(), 200u * 200u);
  EXPECT_EQ(pixel(p, 200, 0, 0), 0u);
  EXPECT_EQ(pixel(p, 200, 199, 199), 0u);
}

// The bar: the empty track alone at 0, the arrow at the step's place while
// it fills, no arrow and no text when full; the text never lies under the
// arrow head and stays inside the bar.
TEST(StationLook, ProgressBarPlan) {
  const int w = 189;
  const int h = 37;
  const TextWidth width = [](const std::string& text) { return StandInMeasure(text, 12).width; };
  const ProgressPlan empty = PlanProgressBar(w, h, 0, 8, width);
  EXPECT_EQ(empty.pieces.size(), 3u);
  EXPECT_TRUE(empty.showText);
  EXPECT_EQ(empty.text, "0 / 8");
  EXPECT_EQ(empty.textBox.x, 81);  // right of the middle
  const ProgressPlan full = PlanProgressBar(w, h, 8, 8, width);
  EXPECT_EQ(full.pieces.size(), 5u);
  EXPECT_FALSE(full.showText);
  for (int steps : {8, 16}) {
    for (int position = 1; position < steps; ++position) {
      const ProgressPlan plan = PlanProgressBar(w, h, position, steps, width);
      const BandPiece* head = nullptr;
      for (const BandPiece& piece : plan.pieces) {
        if (piece.from.y == 84) head = &piece;
      }
      ASSERT_NE(head, nullptr) << position << " / " << steps;
      EXPECT_EQ(head->to.x, (w / steps) * position - 3);
      const int textRight = plan.textBox.x + width(plan.text) - 1;
      EXPECT_TRUE(head->to.right() < plan.textBox.x || head->to.x > textRight)
          << position << " / " << steps << ": the head at " << head->to.x << "-" << head->to.right() << ", the text at "
          << plan.textBox.x << "-" << textRight;
      EXPECT_GE(plan.textBox.x, 0);
      EXPECT_LT(textRight, w - 7);
    }
  }
  const ProgressPlan none = PlanProgressBar(w, h, 0, 0, width);
  EXPECT_EQ(none.pieces.size(), 3u);
}
