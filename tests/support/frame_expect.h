// Helpers for the frame-level tests of the device operations: what one
// request must look like, and a table shape for the plain status commands.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "scripted_device.h"

namespace dactyl::test {

struct Frame {
  std::uint8_t code = 0;
  std::uint8_t stage = 0;
  std::uint8_t byte3 = 0;
  std::uint8_t direction = 1;  // from the device
  std::uint32_t length = 8;
  std::uint32_t timeout_seconds = 10;
};

inline void expect_frame(const RecordedRequest& request, const Frame& frame) {
  EXPECT_EQ(request.command[0], 0xE0);
  EXPECT_EQ(request.code(), frame.code);
  EXPECT_EQ(request.stage(), frame.stage);
  EXPECT_EQ(request.command[3], frame.byte3);
  for (std::size_t i = 4; i < request.command.size(); ++i) EXPECT_EQ(request.command[i], 0) << "byte " << i;
  EXPECT_EQ(request.direction, frame.direction);
  EXPECT_EQ(request.length, frame.length);
  EXPECT_EQ(request.timeout_seconds, frame.timeout_seconds);
}

// A command that runs one polled status request and maps CODE_OK to 1.
struct StatusCommand {
  std::string name;
  std::function<int()> call;
  Frame frame;
  // Log name of the failure lines; empty when the command writes none.
  std::string log_name;
  std::string transfer_suffix = "RecvDataTransaction Fail";
  bool clears_cancel = false;
};

inline void PrintTo(const StatusCommand& command, std::ostream* os) { *os << command.name; }

// "name : suffix" when the command logs, nothing otherwise.
inline std::vector<std::string> expected_log(const StatusCommand& command, const std::string& suffix) {
  if (command.log_name.empty()) return {};
  return {command.log_name + " : " + suffix};
}

// The shared checks of a plain status command (tests/support/status_command_tests.cpp);
// each family instantiates them with its own table.
class StatusCommandTest : public ClockedLibraryTest, public ::testing::WithParamInterface<StatusCommand> {};

inline std::string status_command_name(const ::testing::TestParamInfo<StatusCommand>& info) { return info.param.name; }

}  // namespace dactyl::test
