#include <gtest/gtest.h>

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

}  // namespace
}  // namespace dactyl::link::platform
