// ConfirmSecureVendorCodeEx: it connects to the one reader present, marks it
// as in use and runs the exchange; every outcome has its own result.
#include <optional>

#include "maintenance/secure_keys.h"
#include "maintenance_test.h"
#include "secure_reader.h"

namespace dactyl::test {
namespace {

using protocol::CODE_OK;

// A reader that passes the connect checks (an accepted firmware type and a
// readable base image) and plays the exchange; single replies can be replaced.
class ConnectableReader {
 public:
  // The exchange side is a SecureReader on the default keys.
  explicit ConnectableReader(std::vector<std::uint8_t> expected_code)
      : exchange_(protocol::kDefaultSecureKeys, std::move(expected_code)) {}

  // One-shot replacements are checked first. After that the reply depends on the command: a
  // 129-byte firmware version with its text from byte 1, a size status carrying {8, 6, 1}, a base
  // image as a stage-0 status and then 48 bytes of 100, and the two secure commands passed to the
  // SecureReader. Any other 8-byte inbound request gets an OK status, and anything else gets an
  // empty reply.
  ScriptedReply answer(const RecordedRequest& r) {
    {
      std::lock_guard lock(mutex_);
      // std::exchange leaves nullopt behind, so each replacement answers one matching request and
      // later ones fall through to the normal replies.
      for (auto& [code, stage, reply] : overrides_)
        if (code == r.code() && stage == r.stage() && reply) return *std::exchange(reply, std::nullopt);
    }
    switch (r.code()) {
      case protocol::CMD_GET_FIRMWARE_VERSION: {
        std::vector<std::uint8_t> version(129, 0);
        const std::string text = "FW-01.00-JC-2024";  // characters 9 and 10 are the type "JC"
        std::copy(text.begin(), text.end(), version.begin() + 1);
        return data_reply(version);
      }
      case protocol::CMD_QUERY_SIZE: return status_reply(r.code(), CODE_OK, {8, 6, 1});
      case protocol::CMD_OUTPUT_BASE_IMAGE:
        return r.stage() == 0 ? status_reply(r.code(), CODE_OK) : data_reply(std::vector<std::uint8_t>(48, 100));
      case protocol::CMD_GET_SECURE_VENDOR_CODE:
      case protocol::CMD_CONFIRM_SECURE_VENDOR_CODE: return exchange_.answer(r);
      default: return r.direction == 1 && r.length == 8 ? status_reply(r.code(), CODE_OK) : ScriptedReply{};
    }
  }
  // Queues a reply for the next request with this command code and stage.
  void replace(std::uint8_t code, std::uint8_t stage, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    overrides_.push_back({code, stage, std::move(reply)});
  }

 private:
  struct Override {
    std::uint8_t code;
    std::uint8_t stage;
    std::optional<ScriptedReply> reply;
  };
  std::mutex mutex_;
  std::vector<Override> overrides_;
  SecureReader exchange_;
};

// Fixture with one scripted device, whose responder is set per test through reader().
class ConfirmSecureVendorCodeExTest : public ClockedLibraryTest {
 protected:
  void SetUp() override {
    ClockedLibraryTest::SetUp();
    device_ = &add_device();
  }
  ConnectableReader& reader(std::vector<std::uint8_t> expected_code) {
    // The device answers from the new reader before the old one goes.
    auto next = std::make_unique<ConnectableReader>(std::move(expected_code));
    device_->set_responder([r = next.get()](const RecordedRequest& request) { return r->answer(request); });
    reader_ = std::move(next);
    return *reader_;
  }
  void TearDown() override {
    link::reset_geometry();
    ClockedLibraryTest::TearDown();
  }
  // The requests of the exchange itself, from the device status on.
  std::vector<RecordedRequest> exchange_requests() const {
    // If no device-status request was sent, find_if returns the end and the result is empty.
    auto all = device_->requests();
    auto first = std::find_if(all.begin(), all.end(),
                              [](const RecordedRequest& r) { return r.code() == protocol::CMD_CHANGE_DEV_STATUS; });
    return {first, all.end()};
  }

  std::unique_ptr<ConnectableReader> reader_;
  ScriptedDevice* device_ = nullptr;
};

// The tests pass a length to use only a prefix of these 8 bytes.
const unsigned char kCode[8] = {0xC0, 0xDE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

// From the device-status request with 1 on, the exchange is the 34-byte challenge read, the
// 32-byte response and the verdict.
TEST_F(ConfirmSecureVendorCodeExTest, ConnectsMarksTheReaderInUseAndIsAccepted) {
  reader({0xC0, 0xDE, 0x01});
  EXPECT_EQ(ConfirmSecureVendorCodeEx(kCode, 3), 0);
  EXPECT_NE(link::DeviceHandle.load(), nullptr);  // the reader stays connected
  const auto requests = exchange_requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].command, block({0xE0, 0x3E, 0, 1}));
  EXPECT_EQ(requests[1].command, block({0xE0, 0x61, 0, 0x20}));
  EXPECT_EQ(requests[1].length, 34u);
  EXPECT_EQ(requests[2].command, block({0xE0, 0x62, 0}));
  EXPECT_EQ(requests[2].data.size(), 32u);
  EXPECT_EQ(requests[3].command, block({0xE0, 0x62, 1}));
}

// Only the first length bytes of kCode go into the answer. A reader expecting all 8 refuses 7
// (252), and one expecting nothing accepts 0 but refuses 1.
TEST_F(ConfirmSecureVendorCodeExTest, TheLengthDecidesHowManyCodeBytesAreWritten) {
  reader({0xC0, 0xDE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
  EXPECT_EQ(ConfirmSecureVendorCodeEx(kCode, 8), 0);
  EXPECT_EQ(ConfirmSecureVendorCodeEx(kCode, 7), 252);
  reader({});
  EXPECT_EQ(ConfirmSecureVendorCodeEx(kCode, 0), 0);  // the block goes back unchanged
  EXPECT_EQ(ConfirmSecureVendorCodeEx(kCode, 1), 252);
}

// A length outside 0 to 8 gives -1 and a null code gives -2, with nothing sent to the device.
TEST_F(ConfirmSecureVendorCodeExTest, ArgumentsAreCheckedBeforeAnythingIsSent) {
  reader({});
  EXPECT_EQ(ConfirmSecureVendorCodeEx(kCode, 9), -1);
  EXPECT_EQ(ConfirmSecureVendorCodeEx(kCode, -1), -1);
  EXPECT_EQ(ConfirmSecureVendorCodeEx(nullptr, 8), -2);
  EXPECT_TRUE(device_->requests().empty());
}

struct StepCase {
  std::string name;
  std::uint8_t code;
  std::uint8_t stage;
  ScriptedReply reply;
  int result;
};

class ConfirmSecureVendorCodeExStep : public ConfirmSecureVendorCodeExTest,
                                      public ::testing::WithParamInterface<StepCase> {};

// Whatever step fails, the reader stays connected afterwards.
TEST_P(ConfirmSecureVendorCodeExStep, MapsTheFailedStep) {
  reader({0xC0, 0xDE}).replace(GetParam().code, GetParam().stage, GetParam().reply);
  EXPECT_EQ(ConfirmSecureVendorCodeEx(kCode, 2), GetParam().result);
  EXPECT_NE(link::DeviceHandle.load(), nullptr);
}

// The results are: -3 when the challenge is not read, 2 when the response is not sent, 250 when
// the verdict is not read, 251 when the echo is wrong, and 252 when the verdict is an error or
// busy. A refused device status does not stop the exchange, which still ends in 0.
INSTANTIATE_TEST_SUITE_P(
    Steps, ConfirmSecureVendorCodeExStep,
    ::testing::Values(StepCase{"ChallengeNotRead", 0x61, 0, failed_reply(), -3},
                      StepCase{"ResponseNotSent", 0x62, 0, failed_reply(), 2},
                      StepCase{"VerdictNotRead", 0x62, 1, failed_reply(), 250},
                      StepCase{"VerdictForAnotherCommand", 0x62, 1, status_reply(0x61, CODE_OK), 251},
                      StepCase{"VerdictError", 0x62, 1, status_reply(0x62, protocol::CODE_ERROR), 252},
                      StepCase{"VerdictBusy", 0x62, 1, status_reply(0x62, protocol::CODE_BUSY), 252},
                      StepCase{"DeviceStatusRefused", 0x3E, 0, status_reply(0x3E, protocol::CODE_ERROR), 0}),
    [](const auto& info) { return info.param.name; });

// With a second device present the connect refuses: the result is DL_CODE_ERROR, no handle is kept
// and no device-status request is sent.
TEST_F(ConfirmSecureVendorCodeExTest, TwoReadersMakeTheConnectRefuse) {
  reader({0xC0, 0xDE});
  add_device("usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#vr1");
  EXPECT_EQ(ConfirmSecureVendorCodeEx(kCode, 2), DL_CODE_ERROR);
  EXPECT_EQ(link::DeviceHandle.load(), nullptr);
  EXPECT_TRUE(exchange_requests().empty());
}

// The key file is checked before connecting, so the device gets no request at all, not even the
// connect checks.
TEST_F(ConfirmSecureVendorCodeExTest, UnusableKeyFileFailsBeforeConnecting) {
  reader({0xC0, 0xDE});
  TempDir keys_folder;
  ScopedEnv keys(link::kSecureKeysVariable, (keys_folder.path() / "absent.txt").string());
  EXPECT_EQ(ConfirmSecureVendorCodeEx(kCode, 2), DL_CODE_ERROR);
  EXPECT_TRUE(device_->requests().empty());
}

}  // namespace
}  // namespace dactyl::test
