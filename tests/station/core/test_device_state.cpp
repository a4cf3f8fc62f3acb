// The main window's enabling rules and the small device-state helpers,
// without any window: what each rule enables (true), disables (false) or
// leaves as it was (empty), by name.
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "station/core/device_state.h"

using namespace dactyl::station;

namespace {

using State = std::optional<bool>;
// The answer a rule gives one control: true enables it, false disables it, and nullopt (kKept)
// leaves the widget as it already is. Describe prints these three as on, off and kept.
constexpr State kOn = true;
constexpr State kOff = false;
constexpr State kKept = std::nullopt;

// The buttons of rows 1 and 2 and the command row, as a rule leaves them.
struct Buttons {
  // Only rows 1 and 2 of the five finger rows are compared, plus the command row. The defaulted ==
  // compares every field, and nullopt equals only nullopt, so a kept control never matches an
  // enabled or disabled one.
  State enroll1, verify1, remove1;
  State enroll2, verify2, remove2;
  State identify, cancel, deleteAll;
  bool operator==(const Buttons&) const = default;
};

// Copies indices 0 and 1 of the per-row arrays, then the command-row states, into the fields
// positionally. The braces must follow the field order of Buttons, or two controls would silently
// swap.
Buttons Of(const ControlStates& s) {
  return {s.enroll[0], s.verify[0], s.remove[0], s.enroll[1], s.verify[1],
          s.remove[1], s.identify,  s.cancel,    s.deleteAll};
}

// Renders every field as name=kept, on or off, each followed by a space, so a failing row prints
// the got and expected sets one above the other.
std::string Describe(const Buttons& b) {
  const auto one = [](const char* name, const State& state) {
    return std::string(name) + "=" + (!state ? "kept" : *state ? "on" : "off") + " ";
  };
  return one("enroll1", b.enroll1) + one("verify1", b.verify1) + one("remove1", b.remove1) + one("enroll2", b.enroll2) +
         one("verify2", b.verify2) + one("remove2", b.remove2) + one("identify", b.identify) + one("cancel", b.cancel) +
         one("deleteAll", b.deleteAll);
}

// With counts {8, 0, 0, 0, 0}, finger 1 is complete and finger 2 is empty. So, when power comes on
// with a connected DactylLink reader, enroll1 is off while verify1 and remove1 are on, and the
// reverse holds for finger 2. Switching off disables everything but Cancel. With SCAPIs, rows 2 to
// 5 are left as they were.
TEST(StationDeviceState, TheCardPowerSwitchEnablesByTheCounts) {
  // Finger 1 holds 8 steps, finger 2 none.
  const std::array<int, 5> counts = {8, 0, 0, 0, 0};
  // poweredBefore is the card's state before the toggle, so false means the switch is turning
  // power on.
  const struct {
    const char* row;
    bool poweredBefore;
    bool connected;
    ActiveLibrary library;
    Buttons expected;
  } rows[] = {
      {"switched on, DactylLink",
       false,
       true,
       ActiveLibrary::DactylLink,
       {.enroll1 = kOff,
        .verify1 = kOn,
        .remove1 = kOn,
        .enroll2 = kOn,
        .verify2 = kOff,
        .remove2 = kOff,
        .identify = kOn,
        .cancel = kOn,
        .deleteAll = kOn}},
      {"switched on, no reader",
       false,
       false,
       ActiveLibrary::DactylLink,
       {.enroll1 = kOff,
        .verify1 = kOff,
        .remove1 = kOff,
        .enroll2 = kOff,
        .verify2 = kOff,
        .remove2 = kOff,
        .identify = kOff,
        .cancel = kOff,
        .deleteAll = kOff}},
      {"switched on, SCAPIs: rows 2-5 kept",
       false,
       true,
       ActiveLibrary::Scapis,
       {.enroll1 = kOff,
        .verify1 = kOn,
        .remove1 = kOn,
        .enroll2 = kKept,
        .verify2 = kKept,
        .remove2 = kKept,
        .identify = kOn,
        .cancel = kOn,
        .deleteAll = kOn}},
      {"switched off, DactylLink",
       true,
       true,
       ActiveLibrary::DactylLink,
       {.enroll1 = kOff,
        .verify1 = kOff,
        .remove1 = kOff,
        .enroll2 = kOff,
        .verify2 = kOff,
        .remove2 = kOff,
        .identify = kOff,
        .cancel = kOn,
        .deleteAll = kOff}},
      {"switched off, SCAPIs",
       true,
       true,
       ActiveLibrary::Scapis,
       {.enroll1 = kOff,
        .verify1 = kOff,
        .remove1 = kOff,
        .enroll2 = kKept,
        .verify2 = kKept,
        .remove2 = kKept,
        .identify = kOff,
        .cancel = kOn,
        .deleteAll = kOff}},
  };
  for (const auto& r : rows) {
    // The row name and both descriptions go into the failure message, so the differing control can
    // be seen without a debugger.
    const Buttons got = Of(CardPowerStates(r.poweredBefore, r.connected, r.library, counts));
    EXPECT_EQ(got, r.expected) << r.row << "\n got:      " << Describe(got) << "\n expected: " << Describe(r.expected);
  }
}

// Finger 1's count drives Identify and Delete All. Counts 0 and 3 enable Identify only, exactly 8
// enables Delete All only, and 10 enables neither. Enroll and Verify split at 8 steps.
TEST(StationDeviceState, RefreshAndBusyFollowFingerOnesCount) {
  const struct {
    const char* row;
    int count1;
    bool identify;
    bool deleteAll;
  } rows[] = {
      {"empty", 0, true, false},
      {"partly", 3, true, false},
      {"complete", 8, false, true},
      {"beyond eight", 10, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    const ControlStates s = RefreshControlStates(true, true, ActiveLibrary::DactylLink, {r.count1, 0, 0, 0, 0});
    EXPECT_EQ(s.identify, r.identify);
    EXPECT_EQ(s.deleteAll, r.deleteAll);
    EXPECT_EQ(s.enroll[0], r.count1 < 8);
    EXPECT_EQ(s.verify[0], r.count1 >= 8);
    // Busy disables the enroll, verify and remove buttons of all five rows, whatever the counts
    // are.
    const ControlStates busy = SetBusyStates(true, true, ActiveLibrary::DactylLink, {r.count1, 0, 0, 0, 0});
    for (std::size_t row = 0; row < 5; ++row) {
      EXPECT_EQ(busy.enroll[row], false);
      EXPECT_EQ(busy.verify[row], false);
      EXPECT_EQ(busy.remove[row], false);
    }
    // Busy locks Setting and leaves Cancel and the card switch alone.
    EXPECT_EQ(busy.setting, false);
    EXPECT_EQ(busy.cancel, kKept);
    EXPECT_EQ(busy.cardPower, kKept);
  }
  // With no active library, the card switch, Cancel and enrolling are all disabled, even though
  // the reader is marked connected.
  const ControlStates none = RefreshControlStates(true, true, ActiveLibrary::None, {0, 0, 0, 0, 0});
  EXPECT_EQ(none.cardPower, false);
  EXPECT_EQ(none.cancel, false);
  EXPECT_EQ(none.enroll[0], false);
}

TEST(StationDeviceState, TheCustomerCodeIsTheFirstTwoBytesLowFirst) {
  const struct {
    unsigned char b0, b1;
    int code;
    bool accepted;
  } rows[] = {
      {0x34, 0x12, 4660, true}, {0x12, 0x34, 4660, false}, {0x34, 0x12, 0x10000 + 4660, true},  // the low 16 bits only
  };
  for (const auto& r : rows) {
    const unsigned char info[2] = {r.b0, r.b1};
    EXPECT_EQ(CustomerCodeMatches(info, r.code), r.accepted) << int(r.b0) << " " << int(r.b1) << " " << r.code;
  }
}

TEST(StationDeviceState, ASavedImageIsNamedByItsLocalTime) {
  // tm_year counts from 1900 and tm_mon from 0. The name is the four-digit year followed by month,
  // day, hour, minute and second, two digits each.
  std::tm late{};
  late.tm_year = 124, late.tm_mon = 0, late.tm_mday = 31, late.tm_hour = 23, late.tm_min = 59, late.tm_sec = 59;
  EXPECT_EQ(SavedImageBaseName(late), "20240131235959");
  std::tm early{};
  early.tm_year = 125, early.tm_mon = 1, early.tm_mday = 3, early.tm_hour = 9, early.tm_min = 5, early.tm_sec = 7;
  // Single-digit fields are zero-padded: hour 9, minute 5 and second 7 become 090507.
  EXPECT_EQ(SavedImageBaseName(early), "20250203090507");
}

// Each drop replaces the list; the flows take from its front.
TEST(StationDeviceState, DroppedFilesReplaceTheListAndAreTakenInOrder) {
  using Paths = std::vector<std::string>;
  const struct {
    const char* row;
    std::vector<Paths> drops;
    Paths listed;
    bool inUse;
  } rows[] = {
      {"nothing dropped", {}, {}, false},
      {"one drop", {{"/a.bmp"}}, {"/a.bmp"}, true},
      {"a second drop replaces the first",
       {{"/a.bmp"}, {"/x.bmp", "/y.bmp", "/z.bmp"}},
       {"/x.bmp", "/y.bmp", "/z.bmp"},
       true},
      {"an empty drop empties the list and keeps the mode", {{"/a.bmp"}, {}}, {}, true},
  };
  // Each row replays its drops on a fresh list. It then checks that TakeFirst hands back the
  // listed paths front first and returns false once the list is empty.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    DroppedImages dropped;
    for (const Paths& drop : r.drops) dropped.Replace(drop);
    EXPECT_EQ(dropped.Paths(), r.listed);
    EXPECT_EQ(dropped.InUse(), r.inUse);
    for (const std::string& expected : r.listed) {
      std::string taken;
      ASSERT_TRUE(dropped.TakeFirst(taken));
      EXPECT_EQ(taken, expected);
    }
    std::string none;
    EXPECT_FALSE(dropped.TakeFirst(none));
  }
  // An empty drop leaves the mode as it was.
  DroppedImages dropped;
  dropped.Replace({"/a.bmp"});
  dropped.StopUsing();
  dropped.Replace({});
  EXPECT_FALSE(dropped.InUse());
}

}  // namespace
