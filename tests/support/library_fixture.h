// A test fixture with a private virtual-reader folder and log folder, a
// controlled clock, and no current reader left behind.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "connection/current_reader.h"
#include "fake_clock.h"
#include "scripted_device.h"
#include "temp_dir.h"
#include "transport/diagnostic_log.h"
#include "transport/transport_state.h"

namespace dactyl::test {

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link::reset_log_for_testing();
    link::InitLogFolder();
    link::CancelRequested.store(0);
    link::CommandInProgress.store(0);
  }
  void TearDown() override {
    link::CloseCurrentReader();
    link::reset_log_for_testing();
  }

  // Starts a scripted device in the readers folder and makes it the current reader.
  ScriptedDevice& connect_scripted(std::string name = kDefaultReaderName) {
    devices_.push_back(std::make_unique<ScriptedDevice>(readers_.path(), std::move(name)));
    EXPECT_TRUE(link::OpenCurrentReader(devices_.back()->path()));
    return *devices_.back();
  }
  ScriptedDevice& add_device(std::string name = kDefaultReaderName,
                             ScriptedDevice::Transport transport = ScriptedDevice::kDefaultTransport) {
    devices_.push_back(std::make_unique<ScriptedDevice>(readers_.path(), std::move(name), transport));
    return *devices_.back();
  }

  // Every line in the log folder, oldest file first, without time stamps.
  std::vector<std::string> log_texts() const {
    std::vector<std::string> texts;
    for (int i = 0; i < link::kLogFileCount; ++i) {
      std::ifstream in(logs_.path() / ("SmartCard_Log[" + std::to_string(i) + "].txt"));
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto arrow = line.find(" => ");
        texts.push_back(arrow == std::string::npos ? line : line.substr(arrow + 4));
      }
    }
    return texts;
  }

  TempDir readers_;
  TempDir logs_;
  ScopedEnv readers_env_{"DACTYLLINK_VIRTUAL_READERS", readers_.path().string()};
  ScopedEnv logs_env_{"DACTYLLINK_LOG_DIR", logs_.path().string()};
  std::vector<std::unique_ptr<ScriptedDevice>> devices_;
};

// The same, with time under the test's control.
class ClockedLibraryTest : public LibraryTest {
 protected:
  ScopedFakeClock clock_;
};

}  // namespace dactyl::test
