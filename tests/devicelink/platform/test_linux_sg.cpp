#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/linux_sg.h"
#include "protocol/text.h"
#include "temp_dir.h"

namespace dactyl::link::platform {
namespace {

namespace fs = std::filesystem;

void fake_sg(const fs::path& root, const std::string& name, const std::string& type, const std::string& vendor,
             const std::string& model, const std::string& rev) {
  fs::path device = root / name / "device";
  fs::create_directories(device);
  std::ofstream(device / "type") << type << "\n";
  std::ofstream(device / "vendor") << vendor << "\n";
  std::ofstream(device / "model") << model << "\n";
  std::ofstream(device / "rev") << rev << "\n";
}

TEST(LinuxSg, ListsCdromDevicesInNumberOrderWithWindowsStyleWords) {
  test::TempDir root;
  fake_sg(root.path(), "sg10", "5", "KEST    ", "Finger Module   ", "1.00");
  fake_sg(root.path(), "sg2", "5", "KEST    ", "Finger Module   ", "1.00");
  fake_sg(root.path(), "sg0", "0", "ATA     ", "Disk            ", "0001");
  auto paths = enumerate_sg_devices(root.path(), "/dev");
  ASSERT_TRUE(paths.has_value());
  ASSERT_EQ(paths->size(), 2u);
  EXPECT_EQ(to_utf8((*paths)[0]), "/dev/sg2#cdrom&ven_kest&prod_finger_module&rev_1.00#sg2");
  EXPECT_EQ(to_utf8((*paths)[1]), "/dev/sg10#cdrom&ven_kest&prod_finger_module&rev_1.00#sg10");
  EXPECT_EQ(device_node_of(to_utf8((*paths)[1])), "/dev/sg10");
}

TEST(LinuxSg, MissingDriverFolderMeansNoDevices) {
  auto paths = enumerate_sg_devices("/nonexistent/scsi_generic");
  ASSERT_TRUE(paths.has_value());
  EXPECT_TRUE(paths->empty());
}

TEST(LinuxSg, InterfaceWordsDropPaddingAndLowerCase) {
  EXPECT_EQ(interface_word("KEST    "), "kest");
  EXPECT_EQ(interface_word("Finger Module  \n"), "finger_module");
  EXPECT_EQ(interface_word(""), "");
}

// Against the running kernel's own sysfs. Skipped where no reader is
// attached, unless DACTYL_EXPECT_USB_READER=1 says one must be (the USB test VM).
TEST(LinuxSg, RealSysfsListsTheAttachedReaderWithItsOpenableNode) {
  const char* expect = std::getenv("DACTYL_EXPECT_USB_READER");
  const bool required = expect != nullptr && std::string(expect) == "1";
  auto paths = enumerate_sg_devices();
  ASSERT_TRUE(paths.has_value());
  std::vector<std::string> readers;
  for (const auto& path : *paths)
    if (to_utf8(path).find("#cdrom&ven_kest&prod_finger_module&rev_1.00#sg") != std::string::npos)
      readers.push_back(to_utf8(path));
  if (readers.empty() && !required) GTEST_SKIP() << "no reader attached";
  ASSERT_EQ(readers.size(), 1u);
  const std::string node = device_node_of(readers.front());
  EXPECT_EQ(node.rfind("/dev/sg", 0), 0u) << node;
  // The instance part names the same sg device as the node.
  EXPECT_EQ(readers.front().substr(readers.front().rfind('#') + 1), node.substr(5));
  struct stat info {};
  ASSERT_EQ(::stat(node.c_str(), &info), 0) << node;
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

}  // namespace
}  // namespace dactyl::link::platform
