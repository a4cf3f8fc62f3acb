// Shared pieces of the maintenance command tests: a fixture with a scripted
// reader as the current reader, and helpers to read command blocks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "dactyllink/dactyllink.h"
#include "imaging/sensor_geometry.h"
#include "library_fixture.h"
#include "protocol/commands.h"

namespace dactyl::test {

// A command block as the reader saw it: the given leading bytes, zeros after.
inline std::array<std::uint8_t, 16> block(std::initializer_list<std::uint8_t> leading) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t i = 0;
  for (std::uint8_t b : leading) bytes[i++] = b;
  return bytes;
}

class MaintenanceTest : public ClockedLibraryTest {
 protected:
  void SetUp() override {
    ClockedLibraryTest::SetUp();
    device_ = &connect_scripted();
  }
  void TearDown() override {
    link::reset_geometry();
    ClockedLibraryTest::TearDown();
  }
  ScriptedDevice& device() { return *device_; }
  DL_HANDLE handle() const { return link::DeviceHandle.load(); }

 private:
  ScriptedDevice* device_ = nullptr;
};

// One export call of a family table: how to call it and what it must send.
struct CommandCase {
  std::string name;
  std::function<int(DL_HANDLE)> call;  // gets the current reader's handle for the twins
  std::array<std::uint8_t, 16> command;
  std::uint32_t timeout_seconds;
  std::uint32_t length = 8;
};

inline std::string case_name(const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; }

}  // namespace dactyl::test
