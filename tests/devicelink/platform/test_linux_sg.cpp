/*
 * Tests the Linux sg backend. enumerate_sg_devices reads a sysfs-like tree of
 * sgN/device/{type,vendor,model,rev} files, keeps the type-5 (CD-ROM) entries and builds
 * Windows-style interface paths ordered by device number; device_node_of takes the /dev node back
 * out of such a path. sg_pass_through fills an sg_io_hdr_t from a request and hands it to an
 * injected submit function. Here that function is fake_submit, which records what it got in the
 * shared driver global and answers with scripted residue and statuses, so each SgIo test resets
 * driver first. A last test runs against the real sysfs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>

#include "platform/linux_sg.h"
#include "protocol/text.h"
#include "temp_dir.h"

namespace dactyl::link::platform {

using protocol::CommandBlock, protocol::to_utf8;

namespace {

namespace fs = std::filesystem;

// Each value ends in a newline, as sysfs attribute files do, and the callers pad vendor and model
// with spaces.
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
  // sg10 and sg2 test numeric order, where sorting as text would put sg10 first; sg0 has type 0
  // and must be left out.
  fake_sg(root.path(), "sg10", "5", "KEST    ", "Finger Module   ", "1.00");
  fake_sg(root.path(), "sg2", "5", "KEST    ", "Finger Module   ", "1.00");
  fake_sg(root.path(), "sg0", "0", "ATA     ", "Disk            ", "0001");
  auto paths = enumerate_sg_devices(root.path(), "/dev");
  ASSERT_TRUE(paths.has_value());
  ASSERT_EQ(paths->size(), 2u);
  // "KEST    " becomes kest and "Finger Module   " becomes finger_module; the node name opens the
  // path and the instance word closes it.
  EXPECT_EQ(to_utf8((*paths)[0]), "/dev/sg2#cdrom&ven_kest&prod_finger_module&rev_1.00#sg2");
  EXPECT_EQ(to_utf8((*paths)[1]), "/dev/sg10#cdrom&ven_kest&prod_finger_module&rev_1.00#sg10");
  EXPECT_EQ(device_node_of(to_utf8((*paths)[1])), "/dev/sg10");
}

TEST(LinuxSg, MissingDriverFolderMeansNoDevices) {
  // A missing root gives an empty list, not an empty optional.
  auto paths = enumerate_sg_devices("/nonexistent/scsi_generic");
  ASSERT_TRUE(paths.has_value());
  EXPECT_TRUE(paths->empty());
}

TEST(LinuxSg, InterfaceWordsDropPaddingAndLowerCase) {
  EXPECT_EQ(interface_word("KEST    "), "kest");
  // Trailing spaces and the newline go, the inner space becomes an underscore and letters are
  // lower-cased.
  EXPECT_EQ(interface_word("Finger Module  \n"), "finger_module");
  EXPECT_EQ(interface_word(""), "");
}

// What one SG_IO call was given, and how the fake driver answers it.
struct FakeDriver {
  sg_io_hdr_t seen{};
  // cmdp points into the caller's block, so its bytes are copied while the call is still running.
  std::vector<unsigned char> command;
  // Bytes of the transfer the device did not send; 0 means it filled the whole buffer.
  int resid = 0;
  unsigned short host_status = 0;
  unsigned short driver_status = 0;
  unsigned char status = 0;
};
// A global because fake_submit is a plain function with no captures.
FakeDriver driver;

// Like the sg driver: the whole transfer buffer comes back, the part the
// device did not fill included (here zeros).
int fake_submit(int, sg_io_hdr_t* io) {
  driver.seen = *io;
  driver.command.assign(io->cmdp, io->cmdp + io->cmd_len);
  if (io->dxfer_direction == SG_DXFER_FROM_DEV) {
    auto* data = static_cast<unsigned char*>(io->dxferp);
    // Zero the whole buffer first, then fill the first dxfer_len - resid bytes with 0x40 + i; with
    // a length of 164 and resid 100, bytes 0 to 63 get 0x40 to 0x7F and the rest stay 0.
    std::fill(data, data + io->dxfer_len, 0);
    for (unsigned i = 0; i + driver.resid < io->dxfer_len; ++i) data[i] = static_cast<unsigned char>(0x40 + i);
  }
  io->resid = driver.resid;
  io->host_status = driver.host_status;
  io->driver_status = driver.driver_status;
  io->status = driver.status;
  // Returning 0 means the call itself went through; the outcome rests on the statuses set above.
  return 0;
}

TEST(LinuxSgIo, RequestsGoOutWithTheirDirectionLengthAndMillisecondTimeOut) {
  driver = {};
  std::vector<unsigned char> data(8, 0xAA);
  CommandBlock block(0x34, 0);
  PassThroughRequest in(block, Direction::FromDevice, data.data(), 8, 3);
  ASSERT_TRUE(sg_pass_through(5, in, fake_submit));
  EXPECT_EQ(driver.seen.dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(driver.seen.dxfer_len, 8u);
  // The 3-second time-out reaches the driver in milliseconds: 3000.
  EXPECT_EQ(driver.seen.timeout, 3000u);
  EXPECT_EQ(driver.seen.cmd_len, 16);
  EXPECT_EQ(driver.command, std::vector<unsigned char>(block.data(), block.data() + 16));
  // With resid 0 all eight bytes were filled, from 0x40 up to 0x47.
  EXPECT_EQ(data[0], 0x40);
  EXPECT_EQ(data[7], 0x47);

  PassThroughRequest out(block, Direction::ToDevice, data.data(), 8, 10);
  ASSERT_TRUE(sg_pass_through(5, out, fake_submit));
  EXPECT_EQ(driver.seen.dxfer_direction, SG_DXFER_TO_DEV);
  // The data-out buffer is handed over by pointer, not copied.
  EXPECT_EQ(driver.seen.dxferp, data.data());
  EXPECT_EQ(driver.seen.timeout, 10000u);
  PassThroughRequest none(block, Direction::FromDevice, nullptr, 0, 3);
  ASSERT_TRUE(sg_pass_through(5, none, fake_submit));
  // A null buffer of length 0 goes out as SG_DXFER_NONE, whatever direction the request names.
  EXPECT_EQ(driver.seen.dxfer_direction, SG_DXFER_NONE);
}

// The kernel hands back the whole buffer after a short reply; the caller
// gets only what the device sent.
TEST(LinuxSgIo, BytesTheDeviceDidNotSendStayAsTheCallerLeftThem) {
  driver = {};
  driver.resid = 100;
  std::vector<unsigned char> data(164, 0xAA);
  PassThroughRequest request(CommandBlock(0x39, 1), Direction::FromDevice, data.data(), 164, 10);
  ASSERT_TRUE(sg_pass_through(5, request, fake_submit));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(data[i], 0x40 + i);
  // Only 164 - 100 = 64 bytes were sent, so the zeros the fake wrote over the other 100 must not
  // reach the caller, who still sees 0xAA there.
  EXPECT_EQ(std::count(data.begin() + 64, data.end(), 0xAA), 100);
}

TEST(LinuxSgIo, TransportFaultsFailAndCheckConditionsAreCarriedOut) {
  struct Case {
    const char* what;
    unsigned short host_status, driver_status;
    unsigned char status;
    bool carried_out;
  };
  // A check condition (driver status 0x08 with status 0x02) still counts as carried out; the host
  // statuses 0x07, 0x03 and 0x01 and driver status 0x06 fail.
  const Case cases[] = {
      {"good", 0, 0, 0, true},
      {"check condition with sense", 0, 0x08, 0x02, true},
      {"transport error (phase error, reset)", 0x07, 0, 0, false},
      {"time-out", 0x03, 0, 0, false},
      {"device gone", 0x01, 0, 0, false},
      {"driver time-out", 0, 0x06, 0, false},
  };
  for (const auto& c : cases) {
    driver = {};
    driver.host_status = c.host_status;
    driver.driver_status = c.driver_status;
    driver.status = c.status;
    std::vector<unsigned char> data(8, 0);
    PassThroughRequest request(CommandBlock(0x34, 0), Direction::FromDevice, data.data(), 8, 3);
    EXPECT_EQ(sg_pass_through(5, request, fake_submit), c.carried_out) << c.what;
  }
}

// Against the running kernel's own sysfs. Skipped where no reader is
// attached, unless DACTYL_EXPECT_USB_READER=1 says one must be (the USB test VM).
TEST(LinuxSg, RealSysfsListsTheAttachedReaderWithItsOpenableNode) {
  const char* expect = std::getenv("DACTYL_EXPECT_USB_READER");
  // Only the exact value "1" makes a reader required.
  const bool required = expect != nullptr && std::string(expect) == "1";
  auto paths = enumerate_sg_devices();
  ASSERT_TRUE(paths.has_value());
  std::vector<std::string> readers;
  for (const auto& path : *paths)
    if (to_utf8(path).find("#cdrom&ven_kest&prod_finger_module&rev_1.00#sg") != std::string::npos)
      readers.push_back(to_utf8(path));
  // With no reader and none required the test is skipped; if one is required, the size check below
  // fails.
  if (readers.empty() && !required) GTEST_SKIP() << "no reader attached";
  ASSERT_EQ(readers.size(), 1u);
  const std::string node = device_node_of(readers.front());
  // rfind with position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(node.rfind("/dev/sg", 0), 0u) << node;
  // The instance part names the same sg device as the node.
  EXPECT_EQ(readers.front().substr(readers.front().rfind('#') + 1), node.substr(5));
  struct stat info {};
  ASSERT_EQ(::stat(node.c_str(), &info), 0) << node;
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

}  // namespace
}  // namespace dactyl::link::platform
