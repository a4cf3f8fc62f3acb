// The Windows backend under the conditions a test machine (or Wine) offers:
// no card reader, so device control is tried on plain files, which refuse it.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/platform.h"
#include "platform/socket.h"
#include "scripted_device.h"
#include "temp_dir.h"

namespace dactyl::link::platform {

using protocol::CommandBlock;

namespace {

namespace fs = std::filesystem;

class WindowsBackend : public ::testing::Test {
 protected:
  // An existing file whose full path is exactly `length` wide characters.
  std::wstring file_with_path_length(std::size_t length) {
    const std::wstring folder = dir_.path().wstring() + L"\\";
    if (length <= folder.size()) return {};
    const std::wstring path = folder + std::wstring(length - folder.size(), L'p');
    std::ofstream(fs::path(path)) << "x";
    return fs::exists(fs::path(path)) ? path : std::wstring{};
  }

  test::TempDir dir_;
};

TEST_F(WindowsBackend, EnumerationOfTheCdromInterfacesSucceeds) {
  std::vector<std::wstring> paths;
  EXPECT_TRUE(os_backend().enumerate(paths));
  for (const auto& path : paths) EXPECT_FALSE(path.empty());
}

TEST_F(WindowsBackend, OpensExistingPathsReadWriteAndClosesThemOnce) {
  const std::wstring path = file_with_path_length(100);
  ASSERT_FALSE(path.empty());
  Handle handle = os_backend().open(path);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(net::is_socket(handle));
  // Shared for reading and writing: a second open of the same path works.
  Handle second = os_backend().open(path);
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(close_device(second));
  EXPECT_TRUE(close_device(handle));
  EXPECT_EQ(os_backend().open(dir_.path().wstring() + L"\\missing"), nullptr);
}

TEST_F(WindowsBackend, PathsOf256CharactersOrMoreAreRefused) {
  const std::wstring longest = file_with_path_length(255);
  const std::wstring too_long = file_with_path_length(256);
  ASSERT_FALSE(longest.empty());
  ASSERT_FALSE(too_long.empty());
  EXPECT_EQ(open_device(too_long), nullptr);
  Handle handle = open_device(longest);
  EXPECT_NE(handle, nullptr);
  close_device(handle);
  EXPECT_EQ(open_device(std::wstring(4096, L'a')), nullptr);
}

TEST_F(WindowsBackend, DeviceControlOnAHandleThatIsNoReaderFails) {
  Handle handle = os_backend().open(file_with_path_length(120));
  ASSERT_NE(handle, nullptr);
  alignas(16) std::uint8_t storage[24] = {};
  std::uint8_t* misaligned = storage + 1;  // also takes the aligned-copy path
  std::fill(misaligned, misaligned + 8, std::uint8_t{0x55});
  PassThroughRequest request(CommandBlock(0x34, 0), Direction::FromDevice, misaligned, 8, 3);
  EXPECT_FALSE(device_control(handle, request));
  EXPECT_EQ(misaligned[0], 0x55);
  EXPECT_TRUE(close_device(handle));
}

TEST_F(WindowsBackend, SocketsAreToldApartFromDeviceHandles) {
  test::ScriptedDevice device(dir_.path());
  Handle socket = open_device(device.path());
  ASSERT_NE(socket, nullptr);
  EXPECT_TRUE(net::is_socket(socket));
  EXPECT_FALSE(net::is_socket(nullptr));
  EXPECT_TRUE(close_device(socket));
  EXPECT_FALSE(net::connect_unix("anything", 100));
}

}  // namespace
}  // namespace dactyl::link::platform
