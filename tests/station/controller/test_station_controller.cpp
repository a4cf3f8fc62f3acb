// The station's behaviour driven as a second window system would drive it:
// a view that records what it is told, no QApplication and no widgets,
// against the real library and the in-process virtual reader. The test's own
// thread is the view's UI thread: it runs what the controller posts.
// The simulator first: its card state has a member named like a Qt keyword.
#include "simulator/server/virtual_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "station/controller/station_controller.h"
#include "station/controller/station_view.h"
#include "station/core/config_utility.h"
#include "station/core/partial_slots.h"
#include "station/core/tool_text.h"
#include "station/core/ui_text.h"
#include "station/flows/delete_all_fingers.h"
#include "station/station_test_config.h"
#include "station/flows/kest_kest_msc.h"
#include "station/flows/rv_kest_msc.h"
#include "station/flows/rv_tolm_msc.h"
#include "station/flows/remove_thread.h"

using namespace dactyl::station;
using station_test::FullConfig;

namespace {

constexpr auto kHangGuard = std::chrono::seconds(60);  // a shared, noisy machine; never a timing check
constexpr std::uint32_t kFinger = 7;

std::string Text(int key) { return LoadUiText(UI_LANGUAGE_ENGLISH, key); }

// Records what a window would show. Changes posted from other threads wait
// in a queue until the test runs them on its own thread, as a window's event
// loop would.
class RecordingView : public StationView {
 public:
  struct Status {
    int alarm;
    std::string text;
  };

  void Post(std::function<void()> change) override {
    if (std::this_thread::get_id() == m_uiThread) {
      change();
      return;
    }
    {
      std::lock_guard lock(m_mutex);
      m_queue.push_back(std::move(change));
    }
    m_wake.notify_all();
  }

  void ShowStatusText(int alarm, const std::string& text) override {
    EXPECT_EQ(std::this_thread::get_id(), m_uiThread);
    statuses.push_back({alarm, text});
  }
  void SetStatusColor(std::uint32_t) override {}
  void SetButtonStates(const ControlStates& states) override {
    EXPECT_EQ(std::this_thread::get_id(), m_uiThread);
    const auto take = [](std::optional<bool>& to, const std::optional<bool>& from) {
      if (from) to = from;
    };
    for (std::size_t row = 0; row < 5; ++row) {
      take(buttons.enroll[row], states.enroll[row]);
      take(buttons.verify[row], states.verify[row]);
      take(buttons.remove[row], states.remove[row]);
    }
    take(buttons.identify, states.identify);
    take(buttons.cancel, states.cancel);
    take(buttons.cardPower, states.cardPower);
    take(buttons.deleteAll, states.deleteAll);
    take(buttons.setting, states.setting);
  }
  void SetButtonEnabled(StationButton button, bool enabled) override { enabled_[button] = enabled; }
  void SetButtonCaption(StationButton button, const std::string& caption) override { captions[button] = caption; }
  void SetProgress(int finger, int position) override {
    EXPECT_EQ(std::this_thread::get_id(), m_uiThread);
    progress.at(static_cast<std::size_t>(finger)) = position;
  }
  void SetImageSize(int width, int height) override { imageSize = {width, height}; }
  void ShowImage(int width, int height, std::vector<unsigned char> pixels) override {
    EXPECT_EQ(std::this_thread::get_id(), m_uiThread);
    EXPECT_GE(pixels.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    ++imagesShown;
  }
  void ClearImage() override {}
  void ShowError(const std::string& text, const std::string&) override { errors.push_back(text); }
  void AskPassword(PasswordCheck&) override { ++settingsRuns; }
  void EditSettings(ConfigRecord&) override {}
  bool RestartTool() override { return false; }

  // Runs posted changes until `done` holds; false when the hang guard ran out.
  bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    for (;;) {
      RunPosted();
      if (done()) return true;
      std::unique_lock lock(m_mutex);
      if (!m_wake.wait_until(lock, deadline, [this] { return !m_queue.empty(); })) return done();
    }
  }
  void RunPosted() {
    for (;;) {
      std::function<void()> change;
      {
        std::lock_guard lock(m_mutex);
        if (m_queue.empty()) return;
        change = std::move(m_queue.front());
        m_queue.pop_front();
      }
      change();
    }
  }
  bool Enabled(StationButton button) const {
    const auto it = enabled_.find(button);
    return it != enabled_.end() && it->second;
  }
  const Status& LastStatus() const { return statuses.back(); }
  bool Shown(const std::string& text) const {
    for (const Status& status : statuses) {
      if (status.text == text) return true;
    }
    return false;
  }

  std::vector<Status> statuses;
  ControlStates buttons;
  std::map<StationButton, std::string> captions;
  std::array<int, 6> progress{};
  std::pair<int, int> imageSize{0, 0};
  int imagesShown = 0;
  int settingsRuns = 0;
  std::vector<std::string> errors;

 private:
  const std::thread::id m_uiThread = std::this_thread::get_id();
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  std::map<StationButton, bool> enabled_;
};

class StationControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short: the virtual reader's socket path must fit its 107 bytes.
    std::string folder = (std::filesystem::temp_directory_path() / "scc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    m_root = folder;
    std::filesystem::create_directories(m_root / "home");
    std::filesystem::create_directories(m_root / "readers");
    std::filesystem::create_directories(m_root / "no-libraries");
    ::setenv("DACTYLSTATION_HOME", (m_root / "home").c_str(), 1);
    ::setenv("DACTYLLINK_VIRTUAL_READERS", (m_root / "readers").c_str(), 1);
    WriteConfig(FullConfig());
    UseLibrary(true);
  }

  void WriteConfig(const ConfigRecord& c) { ASSERT_TRUE(SaveStationConfig(c, (m_root / "home").string())); }

  void TearDown() override {
    m_controller.reset();
    m_reader.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  void UseLibrary(bool present) {
    const std::string folder = present ? std::string(DACTYLLINK_DIR) : (m_root / "no-libraries").string();
    StationController::SetDeviceLibraryLocations(
        DeviceLibraryLocations{folder, DactylLinkFileName(), ScapisFileName(), false});
  }

  static std::unique_ptr<dactyl::sim::VirtualReader> MakeReader(const std::filesystem::path& folder, bool autoPress,
                                                                const std::string& name) {
    dactyl::sim::VirtualReaderOptions options;
    options.folder = folder;
    options.name = name;
    if (autoPress) options.auto_finger = kFinger;
    options.report = [](const std::string&) {};
    return std::make_unique<dactyl::sim::VirtualReader>(options);
  }
  void PlugReader(bool autoPress) {
    m_reader = MakeReader(m_root / "readers", autoPress, dactyl::sim::kDefaultReaderName);
  }

  // One enrolment step on `finger`, pressed and lifted by hand; the flow then
  // waits for the next press.
  void EnrollOneStep(int finger) {
    ASSERT_TRUE(WaitForStatus(Text(TXT_PRESS_FINGER)));
    m_reader->press(kFinger);
    ASSERT_TRUE(m_view.RunUntil([&] { return m_view.progress[static_cast<std::size_t>(finger)] == 1; }));
    m_reader->lift();
    ASSERT_TRUE(WaitForStatus(Text(TXT_PRESS_FINGER)));
  }

  // What a window's construction does: load, show the rows, probe.
  StationController& Start() {
    m_controller = std::make_unique<StationController>(m_view);
    m_controller->LoadLibraries();
    m_controller->ShowLibraryRows();
    m_controller->Start();
    m_view.RunPosted();
    return *m_controller;
  }

  StationController& StartPowered() {
    StationController& controller = Start();
    controller.ToggleCardPower();
    m_view.RunPosted();
    return controller;
  }

  int Templates(int finger) { return m_reader->card().snapshot().templates[static_cast<std::size_t>(finger - 1)]; }

  bool WaitForStatus(const std::string& text) {
    return m_view.RunUntil([&] { return !m_view.statuses.empty() && m_view.LastStatus().text == text; });
  }
  bool WaitForFlowEnd() {
    return m_view.RunUntil([&] { return !m_controller->FlowRunning(); });
  }

  std::filesystem::path m_root;
  RecordingView m_view;
  std::unique_ptr<dactyl::sim::VirtualReader> m_reader;
  std::unique_ptr<StationController> m_controller;
};

// ---- Which flow a click starts ----------------------------------------------

TEST(StationFlowRoutes, EachSolutionStartsItsOwnFlowsOnlyWithItsLibrary) {
  struct Row {
    Solution solution;
    ActiveLibrary library;
    FlowAction action;
    FlowRoutine expected;
  };
  constexpr auto kKest = Solution::KestKestMsc;
  constexpr auto kTolm = Solution::RvTolmMsc;
  constexpr auto kRv = Solution::RvKestMsc;
  constexpr auto kLink = ActiveLibrary::DactylLink;
  constexpr auto kScapis = ActiveLibrary::Scapis;
  const Row rows[] = {
      {kKest, kLink, FlowAction::kEnroll, &EnrollThread4},
      {kKest, kLink, FlowAction::kVerify, &VerifyThread4},
      {kKest, kLink, FlowAction::kRemove, &RemoveThread},
      {kKest, kLink, FlowAction::kIdentify, &WithoutFinger<&IdentifyThread4>},
      {kTolm, kScapis, FlowAction::kEnroll, &EnrollThread3},
      {kTolm, kScapis, FlowAction::kVerify, &VerifyThread3},
      {kTolm, kScapis, FlowAction::kRemove, &WithoutFinger<&RemoveThreadScapis>},
      {kTolm, kScapis, FlowAction::kIdentify, &WithoutFinger<&IdentifyThread3>},
      {kRv, kLink, FlowAction::kEnroll, &EnrollThread1},
      {kRv, kLink, FlowAction::kVerify, &VerifyThread1},
      {kRv, kLink, FlowAction::kRemove, &RemoveThread},
      {kRv, kLink, FlowAction::kIdentify, &WithoutFinger<&IdentifyThread1>},
      // A solution with the other library active starts nothing.
      {kKest, kScapis, FlowAction::kEnroll, nullptr},
      {kTolm, kLink, FlowAction::kVerify, nullptr},
      {kRv, kScapis, FlowAction::kIdentify, nullptr},
      // After a device change solution 4 keeps the load bits: with both
      // libraries present that is 3, which no flow serves.
      {kKest, static_cast<ActiveLibrary>(kDactylLinkLoaded | kScapisLoaded), FlowAction::kEnroll, nullptr},
      {kKest, ActiveLibrary::None, FlowAction::kRemove, nullptr},
      // The PCSC solutions drive no device from here.
      {Solution::RvKestPcsc, kLink, FlowAction::kEnroll, nullptr},
      {Solution::KestKestPcsc, kLink, FlowAction::kVerify, nullptr},
      {Solution::None, kLink, FlowAction::kIdentify, nullptr},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FindFlow(row.solution, row.library, row.action), row.expected)
        << "solution " << static_cast<int>(row.solution) << ", library " << static_cast<int>(row.library) << ", action "
        << static_cast<int>(row.action);
  }
}

// ---- Start ----------------------------------------------------------------

TEST_F(StationControllerTest, ReaderPresentShowsReadyAndOffersTheCardSwitch) {
  PlugReader(false);
  StationController& controller = Start();
  ASSERT_FALSE(m_view.statuses.empty());
  EXPECT_EQ(m_view.LastStatus().text, Text(TXT_DEVICE_READY));
  EXPECT_EQ(m_view.LastStatus().alarm, 0);
  EXPECT_EQ(m_view.captions[StationButton::kCardPower], Text(TXT_TURN_ON));
  EXPECT_EQ(m_view.buttons.cardPower, true);
  // The card is off: nothing that reaches a finger slot yet.
  EXPECT_EQ(m_view.buttons.enroll[0], false);
  EXPECT_EQ(m_view.buttons.identify, false);
  EXPECT_TRUE(m_view.Enabled(StationButton::kSingleImage));
  EXPECT_GT(m_view.imageSize.first, 0);
  EXPECT_GT(m_view.imageSize.second, 0);
  EXPECT_EQ(controller.State().Library(), ActiveLibrary::DactylLink);

  controller.ToggleCardPower();
  EXPECT_EQ(m_view.captions[StationButton::kCardPower], Text(TXT_TURN_OFF));
  EXPECT_EQ(m_view.buttons.enroll[0], true);
  EXPECT_EQ(m_view.buttons.verify[0], false);
  EXPECT_EQ(m_view.buttons.identify, true);
}

TEST_F(StationControllerTest, NoLibraryShowsTheReaderMissingWithEveryDeviceButtonOff) {
  PlugReader(false);
  UseLibrary(false);
  StationController& controller = Start();
  EXPECT_EQ(m_view.LastStatus().text, Text(TXT_DEVICE_MISSING));
  EXPECT_EQ(m_view.LastStatus().alarm, 1);
  EXPECT_EQ(m_view.buttons.cardPower, false);
  EXPECT_EQ(m_view.buttons.cancel, false);
  EXPECT_EQ(m_view.buttons.enroll[0], false);
  EXPECT_FALSE(m_view.Enabled(StationButton::kContinueImage));
  // A click that reaches the controller anyway starts nothing.
  controller.BeginEnroll(1);
  EXPECT_FALSE(controller.FlowRunning());
}

// ---- Flows ----------------------------------------------------------------

TEST_F(StationControllerTest, EnrolmentRunsToTheEndOnTheCardAndUnlocksByTheCounts) {
  PlugReader(true);
  StationController& controller = StartPowered();
  controller.BeginEnroll(2);
  EXPECT_TRUE(controller.FlowRunning());
  // Locked from the click on.
  EXPECT_EQ(m_view.buttons.enroll[0], false);
  EXPECT_EQ(m_view.buttons.setting, false);
  // A second click while it runs starts nothing and leaves the finger.
  controller.BeginEnroll(3);
  EXPECT_EQ(controller.State().m_nSelectedFinger.load(), 2);

  ASSERT_TRUE(WaitForFlowEnd());
  EXPECT_EQ(m_view.LastStatus().text, Text(TXT_ENROLL_DONE));
  EXPECT_EQ(m_view.progress[2], 8);
  EXPECT_EQ(m_view.progress[3], 0);
  EXPECT_EQ(Templates(2), 8);
  EXPECT_EQ(Templates(3), 0);
  EXPECT_GE(m_view.imagesShown, 8);  // one sample a step
  EXPECT_EQ(controller.ImagesInFlight(), 0);
  // Row 2 is full: verify and remove it, enrol it no more.
  EXPECT_EQ(m_view.buttons.enroll[1], false);
  EXPECT_EQ(m_view.buttons.verify[1], true);
  EXPECT_EQ(m_view.buttons.remove[1], true);
  EXPECT_EQ(m_view.buttons.setting, true);

  // Verify row 2 with the same finger, pressed once.
  m_reader->set_auto_press(std::nullopt);
  controller.BeginVerify(2);
  ASSERT_TRUE(WaitForStatus(Text(TXT_PRESS_FINGER)));
  m_reader->press(kFinger);
  ASSERT_TRUE(WaitForFlowEnd());
  EXPECT_EQ(m_view.LastStatus().text, Text(TXT_MATCHED));
}

TEST_F(StationControllerTest, CancelEndsAWaitingEnrolmentAndClearsItsSlot) {
  PlugReader(false);
  StationController& controller = StartPowered();
  controller.BeginEnroll(1);
  ASSERT_TRUE(WaitForStatus(Text(TXT_PRESS_FINGER)));
  m_reader->press(kFinger);
  ASSERT_TRUE(m_view.RunUntil([&] { return m_view.progress[1] == 1; }));
  m_reader->lift();
  ASSERT_TRUE(WaitForStatus(Text(TXT_PRESS_FINGER)));

  controller.RequestCancel();
  ASSERT_TRUE(WaitForFlowEnd());
  ASSERT_TRUE(m_view.RunUntil([&] { return !controller.CancelOnItsWay(); }));
  EXPECT_EQ(m_view.LastStatus().text, "Enrollment terminated");
  EXPECT_EQ(Templates(1), 0);  // the half-enrolled slot is gone
  EXPECT_EQ(m_view.buttons.enroll[0], true);
  EXPECT_EQ(m_view.buttons.verify[0], false);
}

TEST_F(StationControllerTest, ReaderGoneDuringAFlowEndsItAndShowsTheReaderMissing) {
  PlugReader(false);
  StationController& controller = StartPowered();
  controller.BeginEnroll(3);
  ASSERT_TRUE(WaitForStatus(Text(TXT_PRESS_FINGER)));
  m_reader->press(kFinger);
  ASSERT_TRUE(m_view.RunUntil([&] { return m_view.progress[3] == 1; }));
  m_reader->lift();
  ASSERT_TRUE(WaitForStatus(Text(TXT_PRESS_FINGER)));
  ASSERT_EQ(Templates(3), 1);

  m_reader->unplug();
  controller.OnDeviceChange();
  // At once, while the flow's abort (its pause, the deletion it tries) goes
  // on behind it.
  EXPECT_TRUE(controller.FlowRunning());
  EXPECT_EQ(m_view.LastStatus().text, Text(TXT_DEVICE_MISSING));
  EXPECT_EQ(m_view.LastStatus().alarm, 1);
  ASSERT_TRUE(WaitForFlowEnd());
  ASSERT_TRUE(m_view.RunUntil([&] { return !controller.WorkersRunning(); }));
  m_view.RunPosted();
  // The reader's state, not how the flow ended.
  EXPECT_EQ(m_view.LastStatus().text, Text(TXT_DEVICE_MISSING));
  EXPECT_EQ(m_view.LastStatus().alarm, 1);
  EXPECT_EQ(m_view.captions[StationButton::kCardPower], Text(TXT_TURN_ON));
  EXPECT_EQ(controller.State().m_bCardPowered.load(), 0);
  EXPECT_EQ(m_view.buttons.cardPower, false);
  for (std::size_t row = 0; row < 5; ++row) {
    EXPECT_EQ(m_view.buttons.enroll[row], false) << row;
    EXPECT_EQ(m_view.buttons.verify[row], false) << row;
    EXPECT_EQ(m_view.buttons.remove[row], false) << row;
  }
  EXPECT_EQ(m_view.buttons.setting, true);
  EXPECT_FALSE(m_view.Enabled(StationButton::kContinueImage));

  // Back again: ready, and the slot the run left half-filled (the reader
  // was away when it ended) is cleared.
  m_reader->plug();
  controller.OnDeviceChange();
  m_view.RunPosted();
  EXPECT_EQ(m_view.LastStatus().text, Text(TXT_DEVICE_READY));
  EXPECT_EQ(Templates(3), 0);
}

// ---- Device events while a flow runs ------------------------------------

// An event of another device (a memory stick, a headset, a second reader)
// leaves a running enrolment alone: it goes on to its end with every press
// on the card, and the window never says the reader is away.
TEST_F(StationControllerTest, AnotherDevicesEventLeavesARunningEnrolmentAlone) {
  PlugReader(false);
  StationController& controller = StartPowered();
  std::unique_ptr<dactyl::sim::VirtualReader> second;
  const struct {
    int finger;
    const char* event;
    std::function<void()> happen;
  } cases[] = {
      {1, "an event of some other device", [] {}},
      {2, "a file that is no reader in the readers' folder",
       [&] { std::ofstream(m_root / "readers" / "notes.txt") << "not a reader\n"; }},
      {3, "a second reader plugged in",
       [&] {
         second = MakeReader(m_root / "readers", false, "usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#vr1");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    m_reader->set_auto_press(std::nullopt);
    controller.BeginEnroll(c.finger);
    EnrollOneStep(c.finger);
    c.happen();
    const std::size_t before = m_view.statuses.size();
    controller.OnDeviceChange();
    m_view.RunPosted();
    EXPECT_TRUE(controller.FlowRunning());
    m_reader->set_auto_press(kFinger);
    ASSERT_TRUE(WaitForFlowEnd());
    EXPECT_EQ(m_view.LastStatus().text, Text(TXT_ENROLL_DONE));
    EXPECT_EQ(Templates(c.finger), 8);
    EXPECT_EQ(m_view.progress[static_cast<std::size_t>(c.finger)], 8);
    for (std::size_t i = before; i < m_view.statuses.size(); ++i) {
      EXPECT_NE(m_view.statuses[i].text, Text(TXT_DEVICE_MISSING));
    }
  }
}

// Unplugged and plugged back before the event is seen: the reader is listed
// again, but the flow's connection went with the old device. The flow ends
// by itself, and its end finds the reader no longer answering: the change is
// handled then (the reader ready again, the half-filled slot deleted).
TEST_F(StationControllerTest, AReaderPluggedBackAtOnceIsTakenUpWhenTheFlowOnTheOldOneEnds) {
  PlugReader(false);
  StationController& controller = StartPowered();
  controller.BeginEnroll(3);
  EnrollOneStep(3);
  m_reader->unplug();
  m_reader->plug();
  controller.OnDeviceChange();
  ASSERT_TRUE(WaitForFlowEnd());
  ASSERT_TRUE(m_view.RunUntil([&] { return !controller.WorkersRunning(); }));
  m_view.RunPosted();
  EXPECT_EQ(m_view.LastStatus().text, Text(TXT_DEVICE_READY));
  EXPECT_EQ(Templates(3), 0);
  EXPECT_TRUE(controller.PartialSlotsMarked().empty());
}

// Continuous verify and identify end at one Cancel, also with the finger
// still on the sensor after a match (no new identification starts, which
// would clear the library's cancel and wait for the next press).
TEST_F(StationControllerTest, OneCancelEndsAContinuousRunWithTheFingerStillOn) {
  ConfigRecord config = FullConfig();
  config.CONTINUE_VERIFY = 1;
  config.CONTINUE_IDENTIFY = 1;
  WriteConfig(config);
  PlugReader(true);
  StationController& controller = StartPowered();
  controller.BeginEnroll(2);
  ASSERT_TRUE(WaitForFlowEnd());
  ASSERT_EQ(Templates(2), 8);
  m_reader->set_auto_press(std::nullopt);

  const struct {
    const char* run;
    std::function<void()> begin;
    std::string matched;
    std::string ended;
  } runs[] = {
      {"verify", [&] { controller.BeginVerify(2); }, "Matched : 1", "Verify process terminated(match : 1, unmatch 0)"},
      {"identify", [&] { controller.BeginIdentify(); }, Text(TXT_FINGER_2_MATCHED), "identify process terminated"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.run);
    r.begin();
    ASSERT_TRUE(controller.FlowRunning());
    ASSERT_TRUE(WaitForStatus(Text(TXT_PRESS_FINGER)));
    m_reader->press(kFinger);
    ASSERT_TRUE(m_view.RunUntil([&] { return m_view.Shown(r.matched); }));
    controller.RequestCancel();  // the finger stays on
    ASSERT_TRUE(WaitForFlowEnd());
    EXPECT_EQ(m_view.LastStatus().text, r.ended);
    m_reader->lift();
    ASSERT_TRUE(m_view.RunUntil([&] { return !controller.WorkersRunning(); }));
  }
}

// ---- The tool's end and half-filled slots -----------------------------------

std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The close button, a logout or a termination signal during an enrolment:
// the run ends as Cancel ends it and deletes its half-filled slot before the
// window goes; the window says why it has not gone yet.
TEST_F(StationControllerTest, ClosingDuringAnEnrolmentDeletesItsHalfFilledSlotFirst) {
  PlugReader(false);
  StationController& controller = StartPowered();
  controller.BeginEnroll(4);
  EnrollOneStep(4);
  ASSERT_EQ(Templates(4), 1);

  bool closed = false;
  controller.Close([&] { closed = true; });
  EXPECT_FALSE(closed);
  EXPECT_EQ(m_view.LastStatus().text, LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_CLOSING));
  ASSERT_TRUE(m_view.RunUntil([&] { return closed; }));
  EXPECT_FALSE(controller.WorkersRunning());
  EXPECT_EQ(Templates(4), 0);
  EXPECT_TRUE(controller.PartialSlotsMarked().empty());
  EXPECT_FALSE(std::filesystem::exists(m_root / "home" / PartialSlots::FileName()));
  // Nothing starts afterwards.
  controller.BeginEnroll(5);
  EXPECT_FALSE(controller.FlowRunning());
}

// Closing with nothing running closes at once.
TEST_F(StationControllerTest, ClosingWhenIdleClosesAtOnce) {
  PlugReader(false);
  StationController& controller = StartPowered();
  bool closed = false;
  controller.Close([&] { closed = true; });
  EXPECT_TRUE(closed);
}

// An enrolment records its slot before its first press and clears the
// record when it ends; what a run that ended abruptly (killed, the power
// gone) left on record is deleted at the next start, but never a complete
// enrolment.
TEST_F(StationControllerTest, WhatAnAbruptEndLeftHalfFilledIsDeletedAtTheNextStart) {
  const std::filesystem::path record = m_root / "home" / PartialSlots::FileName();
  PlugReader(false);
  {
    StationController& controller = StartPowered();
    controller.BeginEnroll(1);
    ASSERT_TRUE(WaitForStatus(Text(TXT_PRESS_FINGER)));
    EXPECT_EQ(FileText(record), "1 8\n");
    controller.RequestCancel();
    ASSERT_TRUE(WaitForFlowEnd());
    ASSERT_TRUE(m_view.RunUntil([&] { return !controller.WorkersRunning(); }));
    EXPECT_FALSE(std::filesystem::exists(record));
  }
  // The card as a run killed after three of its eight presses on slot 2 left
  // it (a run of three steps puts them there), with slot 3 complete.
  m_controller.reset();
  ConfigRecord three = FullConfig();
  three.ENROLL_TIMES = 3;
  WriteConfig(three);
  m_reader->set_auto_press(kFinger);
  {
    StationController& controller = StartPowered();
    controller.BeginEnroll(2);
    ASSERT_TRUE(WaitForFlowEnd());
  }
  m_controller.reset();
  WriteConfig(FullConfig());
  {
    StationController& controller = StartPowered();
    controller.BeginEnroll(3);
    ASSERT_TRUE(WaitForFlowEnd());
  }
  m_controller.reset();
  m_reader->set_auto_press(std::nullopt);
  ASSERT_EQ(Templates(2), 3);
  ASSERT_EQ(Templates(3), 8);
  std::ofstream(record) << "2 8\n3 8\n5 8\n";

  StationController& controller = Start();
  EXPECT_EQ(Templates(2), 0);  // half-filled: deleted
  EXPECT_EQ(Templates(3), 8);  // complete: kept
  EXPECT_EQ(m_view.progress[2], 0);
  EXPECT_EQ(m_view.progress[3], 8);
  EXPECT_TRUE(controller.PartialSlotsMarked().empty());
  EXPECT_FALSE(std::filesystem::exists(record));
}

// The record's file: "finger steps" lines; anything else is skipped.
TEST(StationPartialSlots, TheRecordReadsOnlyWellFormedLines) {
  using Slot = PartialSlots::Slot;
  const struct {
    const char* text;
    std::vector<Slot> slots;
  } cases[] = {
      {"", {}},
      {"2 8\n", {{2, 8}}},
      {"1 8\n5 16\n", {{1, 8}, {5, 16}}},
      {"3 8", {{3, 8}}},           // no line end
      {"0 8\n6 8\n-1 8\n", {}},    // no such finger
      {"2 0\n2 -3\n2 256\n", {}},  // no such number of steps
      {"2\n2 8 9\nx y\n2 8\n", {{2, 8}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PartialSlots::Parse(c.text), c.slots) << c.text;
    EXPECT_EQ(PartialSlots::Parse(PartialSlots::Format(c.slots)), c.slots) << c.text;
  }
  EXPECT_TRUE(PartialSlots::HalfFilled(1, 8));
  EXPECT_TRUE(PartialSlots::HalfFilled(7, 8));
  EXPECT_FALSE(PartialSlots::HalfFilled(0, 8));
  EXPECT_FALSE(PartialSlots::HalfFilled(8, 8));
  EXPECT_FALSE(PartialSlots::HalfFilled(12, 8));
}

// ---- The tool's own texts ---------------------------------------------------

TEST(StationToolTexts, EveryTextInBothLanguagesWithItsValues) {
  for (int key = 0; key < kToolTextKeyCount; ++key) {
    const auto k = static_cast<ToolTextKey>(key);
    const std::string english = LoadToolText(UI_LANGUAGE_ENGLISH, k, {"16", "/tmp/v"});
    const std::string japanese = LoadToolText(UI_LANGUAGE_JAPANESE, k, {"16", "/tmp/v"});
    EXPECT_FALSE(english.empty()) << key;
    EXPECT_FALSE(japanese.empty()) << key;
    // Only the about box reads the same in both.
    if (k < TOOL_TXT_ABOUT_TITLE || k > TOOL_TXT_ABOUT_BUTTON) {
      EXPECT_NE(english, japanese) << key;
    }
    EXPECT_EQ(english.find('{'), std::string::npos) << english;
    EXPECT_EQ(japanese.find('{'), std::string::npos) << japanese;
  }
  EXPECT_EQ(LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_ENROLL_TIMES_ABOVE_CAPACITY, {"8"}),
            "This card keeps 8 samples of a finger: choose 8 times or fewer in Setting");
  EXPECT_NE(LoadToolText(UI_LANGUAGE_JAPANESE, TOOL_TXT_ENROLL_TIMES_ABOVE_CAPACITY, {"8"}).find("8"),
            std::string::npos);
}

}  // namespace
