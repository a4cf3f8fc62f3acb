// The connect functions against scripted readers: reader count, firmware
// types, vendor code, the defect map and the device status.
#include <gtest/gtest.h>

#include <cstring>

#include "dactyllink/dactyllink.h"
#include "imaging/sensor_geometry.h"
#include "library_fixture.h"
#include "protocol/commands.h"

namespace dactyl::link {

using protocol::CMD_CHANGE_DEV_STATUS, protocol::CMD_ENTER_TEST_MODE, protocol::CMD_GET_FIRMWARE_VERSION,
    protocol::CMD_OUTPUT_BASE_IMAGE, protocol::CMD_PRODUCT_INFO, protocol::CMD_QUERY_SIZE, protocol::CODE_ERROR,
    protocol::CODE_OK;

namespace {

using test::data_reply;
using test::RecordedRequest;
using test::ScriptedReply;
using test::status_reply;

// Names a reader that the words kest and finger_module also match, so adding it makes two
// candidate readers.
constexpr const char* kSecondReader = "usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#vr1";

// How a scripted reader answers the connect sequence.
struct ReaderProfile {
  // The two firmware type letters the reply carries; the default KS is accepted by
  // CheckDeviceConnection but refused by the JCUCTB list, as the type table below shows.
  char type[2] = {'K', 'S'};
  // When false, every base-image request is answered with an error status, so the defect map
  // cannot be built.
  bool base_image_ok = true;
  std::uint8_t vendor_low = 0x34, vendor_high = 0x12;
  // Status byte of the product-information reply; CODE_ERROR here makes the vendor-code connect
  // refuse.
  std::uint8_t product_status = CODE_OK;
};

// The profile is captured by value, so the responder does not depend on the caller's copy; any
// command not listed gets a plain OK status.
std::function<ScriptedReply(const RecordedRequest&)> answer_as(ReaderProfile profile) {
  return [profile](const RecordedRequest& r) -> ScriptedReply {
    switch (r.code()) {
      case CMD_GET_FIRMWARE_VERSION: {
        // 129 bytes with the version text from offset 1; the two type letters overwrite bytes 10
        // and 11, which are offsets 9 and 10 of the text.
        std::vector<std::uint8_t> reply(129, 0);
        std::memcpy(reply.data() + 1, "KS2023-01XX-56SH", 16);
        reply[1 + 9] = static_cast<std::uint8_t>(profile.type[0]);
        reply[1 + 10] = static_cast<std::uint8_t>(profile.type[1]);
        return data_reply(reply);
      }
      // Reports 8, 6 and 1; the 48 data bytes of the base image below are 8 times 6.
      case CMD_QUERY_SIZE: return status_reply(r.code(), CODE_OK, {8, 6, 1});
      case CMD_OUTPUT_BASE_IMAGE:
        if (!profile.base_image_ok) return status_reply(r.code(), CODE_ERROR);
        // Stage 0 of the request gets a status; any later stage gets the 48-byte image with every
        // pixel 100.
        return r.stage() == 0 ? status_reply(r.code(), CODE_OK) : data_reply(std::vector<std::uint8_t>(48, 100));
      case CMD_PRODUCT_INFO: {
        std::vector<std::uint8_t> reply(64, 0);
        // Byte 0 echoes the command, byte 1 is the status and bytes 2 and 3 hold the vendor code
        // low byte first, so the defaults read as 0x1234.
        reply[0] = CMD_PRODUCT_INFO;
        reply[1] = profile.product_status;
        reply[2] = profile.vendor_low;
        reply[3] = profile.vendor_high;
        return data_reply(reply);
      }
      default: return status_reply(r.code(), CODE_OK);
    }
  };
}

// Request codes in the order the reader received them.
std::vector<std::uint8_t> codes(const test::ScriptedDevice& device) {
  std::vector<std::uint8_t> out;
  for (const auto& r : device.requests()) out.push_back(r.code());
  return out;
}

class ConnectTest : public test::ClockedLibraryTest {
 protected:
  // Adds a scripted reader under the given name; with the default profile it passes every connect
  // check.
  test::ScriptedDevice& reader(ReaderProfile profile = {}, std::string name = test::kDefaultReaderName) {
    auto& device = add_device(std::move(name));
    device.set_responder(answer_as(profile));
    return device;
  }
  // The connect functions start the log themselves: no test here starts it.
  void SetUp() override {
    ClockedLibraryTest::SetUp();
    // Resets the log after the base SetUp, so each test starts with no log and can check that the
    // connect call itself starts one.
    reset_log_for_testing();
  }
  void TearDown() override {
    // Geometry is reset before the base teardown so that sensor geometry set during one test does
    // not carry into the next.
    reset_geometry();
    ClockedLibraryTest::TearDown();
  }
};

TEST_F(ConnectTest, ChecksTheFirmwareTypeAndBuildsTheDefectMap) {
  auto& device = reader();
  EXPECT_EQ(CheckDeviceConnection(), DL_CODE_OK);
  EXPECT_NE(DeviceHandle.load(), nullptr);
  // Pins the whole connect sequence as six request codes in order, with the fourth and fifth
  // sharing a code.
  EXPECT_EQ(codes(device), (std::vector<std::uint8_t>{0x32, 0x4D, 0x34, 0x49, 0x49, 0x4E}));
  // One connect call leaves exactly one log entry.
  EXPECT_EQ(log_texts(), std::vector<std::string>{"DeviceConnection"});
}

// Every connect function starts the log before its first line, whether or not
// a reader answers.
struct ConnectFunction {
  const char* name;
  int (*connect)();
};

class ConnectStartsTheLog : public ConnectTest, public ::testing::WithParamInterface<ConnectFunction> {};

TEST_P(ConnectStartsTheLog, WithAReader) {
  reader();
  // No log folder exists until the connect runs.
  ASSERT_FALSE(log_folder());
  GetParam().connect();
  EXPECT_EQ(log_folder(), logs_.path());
  ASSERT_FALSE(log_texts().empty());
  EXPECT_EQ(log_texts().front(), "DeviceConnection");
}

TEST_P(ConnectStartsTheLog, WithoutAReader) {
  ASSERT_FALSE(log_folder());
  // Without a reader every function fails, yet each still writes one entry, named DeviceConnection
  // whichever function was called.
  EXPECT_NE(GetParam().connect(), DL_CODE_OK);
  EXPECT_EQ(log_texts(), std::vector<std::string>{"DeviceConnection"});
}

INSTANTIATE_TEST_SUITE_P(
    Functions, ConnectStartsTheLog,
    ::testing::Values(
        ConnectFunction{"DeviceConnection", [] { return DeviceConnection(L"kest", L"finger_module"); }},
        ConnectFunction{"CheckDeviceConnection", [] { return CheckDeviceConnection(); }},
        ConnectFunction{"CheckDeviceConnectionNoFwCheck", [] { return CheckDeviceConnectionNoFwCheck(); }},
        ConnectFunction{"CheckDeviceConnectionWithFirmwareVer",
                        [] { return CheckDeviceConnectionWithFirmwareVer(L"KS"); }},
        ConnectFunction{"GetDevConnectionByVendorCode", [] { return GetDevConnectionByVendorCode(0x1234); }},
        ConnectFunction{"OpenDevice", [] { return OpenDevice(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// One type pair with the result of each checked connect: 1 accepts and leaves the handle set, 2
// refuses and leaves it null.
struct TypeCase {
  char first, second;
  int fixed;   // CheckDeviceConnection
  int listed;  // CheckDeviceConnectionWithFirmwareVer(L"JCUCTB")
};

class FirmwareTypeTest : public ConnectTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(FirmwareTypeTest, AcceptedPairs) {
  const auto& c = GetParam();
  ReaderProfile profile;
  profile.type[0] = c.first;
  profile.type[1] = c.second;
  reader(profile);
  EXPECT_EQ(CheckDeviceConnection(), c.fixed);
  EXPECT_EQ(DeviceHandle.load() != nullptr, c.fixed == 1);
  // The list is read in aligned pairs JC, UC, TB. CT also appears in the string, straddling UC and
  // TB, yet it is refused. JS is refused by both connects although each of its letters appears in
  // an accepted pair.
  EXPECT_EQ(CheckDeviceConnectionWithFirmwareVer(L"JCUCTB"), c.listed);
  EXPECT_EQ(DeviceHandle.load() != nullptr, c.listed == 1);
}

// CheckDeviceConnection accepts JC, US, TB and KS; the JCUCTB list accepts JC, UC and TB.
INSTANTIATE_TEST_SUITE_P(Types, FirmwareTypeTest,
                         ::testing::Values(TypeCase{'J', 'C', 1, 1}, TypeCase{'U', 'S', 1, 2}, TypeCase{'T', 'B', 1, 1},
                                           TypeCase{'K', 'S', 1, 2}, TypeCase{'U', 'C', 2, 1}, TypeCase{'J', 'S', 2, 2},
                                           TypeCase{'C', 'T', 2, 1}, TypeCase{'X', 'Y', 2, 2}),
                         [](const auto& info) { return std::string(1, info.param.first) + info.param.second; });

TEST_F(ConnectTest, AnEmptyOrMissingTypeListRefusesEveryReader) {
  reader();
  // An empty list and a null list both refuse and leave no handle.
  EXPECT_EQ(CheckDeviceConnectionWithFirmwareVer(L""), DL_CODE_ERROR);
  EXPECT_EQ(CheckDeviceConnectionWithFirmwareVer(nullptr), DL_CODE_ERROR);
  EXPECT_EQ(DeviceHandle.load(), nullptr);
}

TEST_F(ConnectTest, TwoReadersAreRefusedByTheFixedConnectsAndCloseTheCurrentOne) {
  auto& first = reader();
  auto& second = reader({}, kSecondReader);
  // With two matching readers DeviceConnection opens the first and sends nothing to the second.
  ASSERT_EQ(DeviceConnection(L"kest", L"finger_module"), DL_CODE_OK);  // takes the first one
  EXPECT_FALSE(first.requests().empty());
  EXPECT_TRUE(second.requests().empty());
  // Each fixed connect refuses when two readers match, and the first one also closes the open
  // handle; the four log entries are one per call.
  EXPECT_EQ(CheckDeviceConnection(), DL_CODE_ERROR);
  EXPECT_EQ(DeviceHandle.load(), nullptr);
  EXPECT_EQ(CheckDeviceConnectionNoFwCheck(), DL_CODE_ERROR);
  EXPECT_EQ(GetDevConnectionByVendorCode(0x1234), DL_CODE_ERROR);
  EXPECT_EQ(log_texts(), std::vector<std::string>(4, "DeviceConnection"));
}

TEST_F(ConnectTest, NoReaderLeavesTheCurrentOneAsItWas) {
  auto& device = reader({}, "usbstor#cdrom&ven_other&prod_finger_module#vr9");
  ASSERT_EQ(DeviceConnection(L"other", L"finger_module"), DL_CODE_OK);
  void* open = DeviceHandle.load();
  // No kest reader is present, so this connect fails.
  EXPECT_EQ(CheckDeviceConnection(), DL_CODE_ERROR);
  EXPECT_EQ(DeviceConnection(L"kest", L"finger_module"), DL_CODE_ERROR);
  // The failing connects keep the reader that was already open.
  EXPECT_EQ(DeviceHandle.load(), open);
  // A null vendor word is refused.
  EXPECT_EQ(DeviceConnection(nullptr, L"finger_module"), DL_CODE_ERROR);
  (void)device;
}

TEST_F(ConnectTest, NoFirmwareCheckAsksNoFirmwareVersion) {
  ReaderProfile profile;
  profile.type[0] = 'X';
  // Type X would be refused by the checked connects.
  auto& device = reader(profile);
  EXPECT_EQ(CheckDeviceConnectionNoFwCheck(), DL_CODE_OK);
  // The first request enters test mode instead of reading the firmware version.
  EXPECT_EQ(codes(device).front(), CMD_ENTER_TEST_MODE);
}

TEST_F(ConnectTest, VendorCodeComparesTheLowSixteenBits) {
  auto& device = reader();
  // 0x11234 matches the reader's 0x1234 because only its low 16 bits are compared.
  EXPECT_EQ(GetDevConnectionByVendorCode(0x11234), DL_CODE_OK);
  auto requests = device.requests();
  ASSERT_GE(requests.size(), 2u);
  const auto& read = requests[1];
  EXPECT_EQ(read.code(), CMD_PRODUCT_INFO);
  // The product-information read is the second request: a read of 64 bytes with a 3 s time-out.
  EXPECT_EQ(read.command, (std::array<std::uint8_t, 16>{0xE0, 0x68, 0, 0, 0x3E, 0}));
  EXPECT_EQ(read.direction, 1);
  EXPECT_EQ(read.length, 64u);
  EXPECT_EQ(read.timeout_seconds, 3u);

  // A vendor code that differs refuses and leaves no handle open.
  EXPECT_EQ(GetDevConnectionByVendorCode(0x1235), DL_CODE_ERROR);
  EXPECT_EQ(DeviceHandle.load(), nullptr);
}

TEST_F(ConnectTest, VendorCodeNeedsAnAcceptedTypeAndAGoodProductRead) {
  ReaderProfile refused_type;
  refused_type.type[0] = 'U';
  refused_type.type[1] = 'C';
  ReaderProfile product_error;
  product_error.product_status = CODE_ERROR;
  // A refused type pair and a failing product read are each tried on a fresh reader; clearing the
  // devices between them keeps only one reader listed at a time.
  for (auto profile : {refused_type, product_error}) {
    auto& device = reader(profile);
    EXPECT_EQ(GetDevConnectionByVendorCode(0x1234), DL_CODE_ERROR);
    EXPECT_EQ(DeviceHandle.load(), nullptr);
    devices_.clear();
    (void)device;
  }
}

TEST_F(ConnectTest, AFailedDefectMapReturnsTwoButLeavesTheReaderOpen) {
  ReaderProfile profile;
  profile.base_image_ok = false;
  auto& device = reader(profile);
  EXPECT_EQ(CheckDeviceConnection(), DL_CODE_ERROR);
  // The handle stays set although the connect failed, and the reader still answers: IsFingerOn
  // sends exactly one request.
  ASSERT_NE(DeviceHandle.load(), nullptr);
  const auto before = device.requests().size();
  EXPECT_EQ(IsFingerOn(), 1);
  EXPECT_EQ(device.requests().size(), before + 1);
  // A second connect fails the same way and still leaves the handle open.
  EXPECT_EQ(DeviceConnection(L"kest", L"finger_module"), DL_CODE_ERROR);
  EXPECT_NE(DeviceHandle.load(), nullptr);
}

TEST_F(ConnectTest, OpenAndCloseSwitchTheDeviceStatus) {
  auto& device = reader();
  EXPECT_EQ(OpenDevice(), DL_CODE_OK);
  auto requests = device.requests();
  EXPECT_EQ(requests.back().code(), CMD_CHANGE_DEV_STATUS);
  // Byte 3 of the status command is 1 on open and 0 on close.
  EXPECT_EQ(requests.back().command[3], 1);
  CloseDevice();
  requests = device.requests();
  EXPECT_EQ(requests.back().code(), CMD_CHANGE_DEV_STATUS);
  EXPECT_EQ(requests.back().command[3], 0);
  EXPECT_EQ(DeviceHandle.load(), nullptr);
  CloseDevice();  // nothing open: no crash, nothing sent
  EXPECT_EQ(device.requests().size(), requests.size());
}

TEST_F(ConnectTest, OpenDeviceThatCannotConnectSendsNoStatus) {
  ReaderProfile profile;
  // Q is not an accepted type, so OpenDevice stops after the firmware-version read and never
  // changes the device status.
  profile.type[0] = 'Q';
  auto& device = reader(profile);
  EXPECT_EQ(OpenDevice(), DL_CODE_ERROR);
  EXPECT_EQ(codes(device), std::vector<std::uint8_t>{CMD_GET_FIRMWARE_VERSION});
}

}  // namespace
}  // namespace dactyl::link
