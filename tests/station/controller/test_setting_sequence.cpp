// The Setting sequence without a window: a scripted view whose prompt types
// and whose settings dialog edits, the real password store and Config.dat in
// a temporary folder, and the restart lock in another. The test's thread is
// the view's UI thread: the password's answer reaches the prompt only through
// what it runs of the posted changes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "station/controller/setting_sequence.h"
#include "station/controller/station_view.h"
#include "station/core/config_utility.h"
#include "station/core/tool_text.h"
#include "station/core/instance_lock.h"
#include "station/core/password_check.h"
#include "station/core/text.h"
#include "station/core/ui_text.h"

using namespace dactyl::station;

namespace {

constexpr auto kHangGuard = std::chrono::seconds(60);

struct Prompt : PasswordPrompt {
  std::vector<std::pair<int, std::string>> messages;
  bool closedAccepted = false;
  void ShowMessage(int alarm, const std::string& text) override { messages.emplace_back(alarm, text); }
  void CloseAccepted() override { closedAccepted = true; }
};

class ScriptedView : public StationView {
 public:
  // What the operator does in the prompt; it returns when the prompt closes.
  std::function<void(PasswordCheck&, Prompt&)> prompt;
  std::function<void(ConfigRecord&)> edit = [](ConfigRecord&) {};
  bool startWorks = true;
  int prompts = 0, edits = 0, restarts = 0;
  Prompt shown;

  void Post(std::function<void()> change) override {
    {
      std::lock_guard lock(m_mutex);
      m_queue.push_back(std::move(change));
    }
    m_wake.notify_all();
  }
  // Runs posted changes until `done` holds; false when the guard ran out.
  bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    for (;;) {
      for (;;) {
        std::function<void()> change;
        {
          std::lock_guard lock(m_mutex);
          if (m_queue.empty()) break;
          change = std::move(m_queue.front());
          m_queue.pop_front();
        }
        change();
      }
      if (done()) return true;
      std::unique_lock lock(m_mutex);
      if (!m_wake.wait_until(lock, deadline, [this] { return !m_queue.empty(); })) return done();
    }
  }

  void AskPassword(PasswordCheck& check) override {
    ++prompts;
    shown = Prompt{};
    check.Attach(shown);
    if (prompt) prompt(check, shown);
    check.Detach();
  }
  void EditSettings(ConfigRecord& record) override {
    ++edits;
    edit(record);
  }
  bool RestartTool() override {
    ++restarts;
    return startWorks;
  }
  void ShowStatusText(int, const std::string&) override {}
  void SetStatusColor(std::uint32_t) override {}
  void SetButtonStates(const ControlStates&) override {}
  void SetButtonEnabled(StationButton, bool) override {}
  void SetButtonCaption(StationButton, const std::string&) override {}
  void SetProgress(int, int) override {}
  void SetImageSize(int, int) override {}
  void ShowImage(int, int, std::vector<unsigned char>) override {}
  void ClearImage() override {}
  void ShowError(const std::string&, const std::string&) override {}

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
};

std::filesystem::path FreshFolder(const char* what) {
  std::random_device random;
  auto folder = std::filesystem::temp_directory_path() / (std::string(what) + std::to_string(random()));
  std::filesystem::create_directories(folder);
  return folder;
}

class SettingSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRestartLockHooks({PathToUtf8(m_runtime / "YOUR_RESTART-MUTEX_NAME"), nullptr});
    m_record.UI_LANGUAGE = UI_LANGUAGE_ENGLISH;
    m_record.ENROLL_TIMES = 8;
  }
  void TearDown() override {
    ReleaseRestartLock();
    SetRestartLockHooks({});
    std::error_code error;
    std::filesystem::remove_all(m_home, error);
    std::filesystem::remove_all(m_runtime, error);
  }
  std::string Folder() const { return PathToUtf8(m_home); }
  bool Saved(ConfigRecord* saved = nullptr) const {
    ConfigRecord read;
    const bool there = CConfigUtility::LoadConfig(&read, ConfigFileName(), Folder(), CONFIG_SCRAMBLE_WORD) == 1;
    if (saved != nullptr) *saved = read;
    return there;
  }
  InstanceLock::Attempt LockSeenByAnother() const {
    InstanceLock other(PathToUtf8(m_runtime / "YOUR_RESTART-MUTEX_NAME"));
    const InstanceLock::Attempt attempt = other.TryTake();
    if (attempt == InstanceLock::Attempt::Taken) other.Release();
    return attempt;
  }

  std::filesystem::path m_home = FreshFolder("dactylstation-setting-");
  std::filesystem::path m_runtime = FreshFolder("dactylstation-runtime-");
  ConfigRecord m_record;
  ScriptedView m_view;
};

// ENTER with a password: it is checked off the UI thread, the prompt says
// so at once, and the answer arrives only through the posted changes.
void Enter(ScriptedView& view, PasswordCheck& check, Prompt& prompt, const std::string& typed) {
  check.Submit(typed);
  EXPECT_TRUE(check.Checking());
  EXPECT_FALSE(prompt.closedAccepted);  // nothing answered before the posted answer runs
  EXPECT_TRUE(view.RunUntil([&] { return !check.Checking(); }));
}

TEST_F(SettingSequenceTest, TheRightPasswordOpensTheSettingsWhichAreSavedBeforeTheRestart) {
  for (const int language : {UI_LANGUAGE_ENGLISH, UI_LANGUAGE_JAPANESE}) {
    SCOPED_TRACE(language);
    ReleaseRestartLock();
    m_view.restarts = 0;
    SettingSequence sequence(m_view);
    m_record.UI_LANGUAGE = language;
    m_view.prompt = [this](PasswordCheck& check, Prompt& prompt) {
      Enter(m_view, check, prompt, kDefaultSettingsPassword);
      ASSERT_TRUE(prompt.closedAccepted);
    };
    m_view.edit = [](ConfigRecord& record) { record.ENROLL_TIMES = 12; };
    sequence.Run(m_record, Folder());
    // The prompt said it was checking, in the tool's language, and nothing else.
    ASSERT_EQ(m_view.shown.messages.size(), 1u);
    EXPECT_EQ(m_view.shown.messages[0], std::make_pair(0, LoadToolText(language, TOOL_TXT_CHECKING_PASSWORD)));
    ConfigRecord saved;
    ASSERT_TRUE(Saved(&saved));
    EXPECT_EQ(saved.ENROLL_TIMES, 12);
    EXPECT_EQ(m_view.restarts, 1);
    EXPECT_EQ(LockSeenByAnother(), InstanceLock::Attempt::HeldElsewhere);  // until this process ends
  }
  EXPECT_EQ(LoadToolText(UI_LANGUAGE_JAPANESE, TOOL_TXT_CHECKING_PASSWORD), "パスワードを確認しています...");
}

TEST_F(SettingSequenceTest, WhatThePromptDoesDecidesWhetherTheSettingsOpen) {
  struct Case {
    const char* name;
    std::function<void(ScriptedView&, PasswordCheck&, Prompt&)> operatorDoes;
    std::vector<std::pair<int, std::string>> messages;
  };
  const std::string checking = LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_CHECKING_PASSWORD);
  const Case cases[] = {
      {"another letter case, then EXIT",
       [](ScriptedView& view, PasswordCheck& check, Prompt& prompt) {
         Enter(view, check, prompt, "MOSK_VAULT");
         EXPECT_FALSE(prompt.closedAccepted);  // it stays open
       },
       {{0, checking}, {1, kPasswordIncorrect}}},
      {"EXIT (or Enter, or Escape) without ENTER", [](ScriptedView&, PasswordCheck&, Prompt&) {}, {}},
      {"a second ENTER while the first is checked does nothing",
       [](ScriptedView& view, PasswordCheck& check, Prompt& prompt) {
         check.Submit("wrong");
         check.Submit(kDefaultSettingsPassword);
         EXPECT_TRUE(view.RunUntil([&] { return !check.Checking(); }));
         EXPECT_FALSE(prompt.closedAccepted);
       },
       {{0, checking}, {1, kPasswordIncorrect}}},
      // The prompt closed while the right password was being checked: the
      // answer finds no prompt and opens nothing.
      {"closed while checking",
       [](ScriptedView&, PasswordCheck& check, Prompt&) { check.Submit("mosk_vault"); },
       {{0, checking}}},
  };
  SettingSequence sequence(m_view);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_view.prompt = [&](PasswordCheck& check, Prompt& prompt) { c.operatorDoes(m_view, check, prompt); };
    m_view.edits = m_view.restarts = 0;
    sequence.Run(m_record, Folder());
    EXPECT_TRUE(m_view.RunUntil([] { return true; }));
    EXPECT_EQ(m_view.shown.messages, c.messages);
    EXPECT_EQ(m_view.edits, 0);
    EXPECT_FALSE(Saved());
    EXPECT_EQ(m_view.restarts, 0);
  }
  // The answer of the abandoned check has come in meanwhile or comes now; it
  // does not open the next prompt's way: that one asks again.
  m_view.prompt = [this](PasswordCheck& check, Prompt& prompt) {
    ASSERT_TRUE(m_view.RunUntil([&] { return !check.Checking(); }));
    Enter(m_view, check, prompt, kDefaultSettingsPassword);
  };
  sequence.Run(m_record, Folder());
  EXPECT_EQ(m_view.edits, 1);
  EXPECT_EQ(m_view.restarts, 1);
}

// Config.dat cannot be written (a folder stands in its place): the tool
// keeps running rather than restart on the old file.
TEST_F(SettingSequenceTest, ARefusedSaveKeepsTheToolRunning) {
  std::filesystem::create_directories(m_home / ConfigFileName());
  SettingSequence sequence(m_view);
  m_view.prompt = [this](PasswordCheck& check, Prompt& prompt) { Enter(m_view, check, prompt, "mosk_vault"); };
  SetWarningSink([](const std::string&) {});
  sequence.Run(m_record, Folder());
  SetWarningSink(nullptr);
  EXPECT_EQ(m_view.edits, 1);
  EXPECT_EQ(m_view.restarts, 0);
  EXPECT_TRUE(std::filesystem::is_directory(m_home / ConfigFileName()));
}

TEST_F(SettingSequenceTest, AFailedStartKeepsTheToolRunningAndTheLockFree) {
  bool startWorks = false;
  int starts = 0;
  const auto start = [&] {
    ++starts;
    return startWorks;
  };
  EXPECT_EQ(RestartUnderLock(start), RestartOutcome::NotStarted);
  EXPECT_EQ(LockSeenByAnother(), InstanceLock::Attempt::Taken);
  startWorks = true;
  EXPECT_EQ(RestartUnderLock(start), RestartOutcome::Started);
  EXPECT_EQ(LockSeenByAnother(), InstanceLock::Attempt::HeldElsewhere);
  // A second restart of the same instance starts nothing more.
  EXPECT_EQ(RestartUnderLock(start), RestartOutcome::WaitedForOldOne);
  EXPECT_EQ(starts, 2);
  ReleaseRestartLock();
  EXPECT_EQ(LockSeenByAnother(), InstanceLock::Attempt::Taken);
}

// An old instance still holds the lock: the new one waits for it to end,
// then returns without starting another.
TEST_F(SettingSequenceTest, AHeldLockIsWaitedForAndNothingStarts) {
  InstanceLock oldInstance(PathToUtf8(m_runtime / "YOUR_RESTART-MUTEX_NAME"));
  ASSERT_EQ(oldInstance.TryTake(), InstanceLock::Attempt::Taken);
  std::promise<void> waiting;
  SetRestartLockHooks({PathToUtf8(m_runtime / "YOUR_RESTART-MUTEX_NAME"), [&waiting] { waiting.set_value(); }});
  bool started = false;
  auto outcome = std::async(std::launch::async, [&] {
    return RestartUnderLock([&] {
      started = true;
      return true;
    });
  });
  waiting.get_future().wait();  // it is waiting now
  oldInstance.Release();        // the old instance ends
  EXPECT_EQ(outcome.get(), RestartOutcome::WaitedForOldOne);
  EXPECT_FALSE(started);
  EXPECT_EQ(oldInstance.TryTake(), InstanceLock::Attempt::Taken);  // and it let go of the lock
}

TEST(RestartLock, OneLockForEveryWindowInTheRuntimeFolder) {
  EXPECT_EQ(RestartLockPath(), JoinPath(RuntimeFolder(), "YOUR_RESTART-MUTEX_NAME"));
}

}  // namespace
