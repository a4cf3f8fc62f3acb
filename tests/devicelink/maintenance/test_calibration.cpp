// Calibration, calibration and base images, DAC, base-image update and the
// registers: command blocks, result mapping, outputs and the two-stage image reads.
#include "maintenance_test.h"

namespace dactyl::test {
namespace {

using protocol::CODE_BUSY;
using protocol::CODE_CANCELING;
using protocol::CODE_ERROR;
using protocol::CODE_OK;
using protocol::CODE_UNKNOWN_CMD;

// Namespace-scope output targets, so the capture-less lambdas in the case table can pass stable
// addresses. Every case overwrites them, and the parameterized tests never read them back.
std::uint8_t out_byte;
std::uint16_t result1, result2;

// Each block is what the export must send, with zeros after the given bytes. The three calibration
// words go in little-endian from byte 3: 0x0102, 0x0304, 0x0506 becomes 02 01 04 03 06 05. Without
// a first result pointer, bytes 7 and 8 stay 0. Byte 6 carries the Ex bank argument, e.g. 3 or 2,
// and byte 5 is 1 only for the AsDefault writes.
std::vector<CommandCase> single_command_cases() {
  return {
      {"DoCalibrationWithResults",
       [](DL_HANDLE) { return DoCalibration(0x0102, 0x0304, 0x0506, &result1, &result2, &out_byte); },
       block({0xE0, 0x46, 1, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05}), 10},
      {"DoCalibrationWithoutResults",
       [](DL_HANDLE) { return DoCalibration(0x0102, 0x0304, 0x0506, nullptr, &result2, &out_byte); },
       block({0xE0, 0x46, 1, 0x02, 0x01, 0x04, 0x03, 0, 0}), 10},
      {"DoCalibrationWithHandle",
       [](DL_HANDLE h) { return DoCalibrationWithHandle(h, 0x0102, 0x0304, 0x0506, &result1, &result2, &out_byte); },
       block({0xE0, 0x46, 1, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05}), 10},
      {"OutputDAC", [](DL_HANDLE) { return OutputDAC(&out_byte); }, block({0xE0, 0x48, 1}), 10},
      {"OutputDACWithHandle", [](DL_HANDLE h) { return OutputDACWithHandle(h, &out_byte); }, block({0xE0, 0x48, 1}),
       10},
      {"UpdateBaseImage", [](DL_HANDLE) { return UpdateBaseImage(); }, block({0xE0, 0x59, 0}), 10},
      {"ReadRegister", [](DL_HANDLE) { return ReadRegister(0x10, &out_byte); }, block({0xE0, 0x50, 1, 0x10, 0, 0, 0}),
       10},
      {"ReadRegisterEx", [](DL_HANDLE) { return ReadRegisterEx(3, 0x10, &out_byte); },
       block({0xE0, 0x50, 1, 0x10, 0, 0, 3}), 10},
      {"ReadRegisterWithHandle", [](DL_HANDLE h) { return ReadRegisterWithHandle(h, 0x10, &out_byte); },
       block({0xE0, 0x50, 1, 0x10}), 10},
      {"WriteRegister", [](DL_HANDLE) { return WriteRegister(0x12, 0x34); }, block({0xE0, 0x51, 1, 0x12, 0x34, 0, 0}),
       10},
      {"WriteRegisterEx", [](DL_HANDLE) { return WriteRegisterEx(2, 0x12, 0x34); },
       block({0xE0, 0x51, 1, 0x12, 0x34, 0, 2}), 10},
      {"WriteRegisterAsDefault", [](DL_HANDLE) { return WriteRegisterAsDefault(2, 0x12, 0x34); },
       block({0xE0, 0x51, 1, 0x12, 0x34, 1, 2}), 10},
      {"WriteRegisterWithHandle", [](DL_HANDLE h) { return WriteRegisterWithHandle(h, 0x12, 0x34); },
       block({0xE0, 0x51, 1, 0x12, 0x34, 0, 0}), 10},
      {"WriteRegisterAsDefaultWithHandle", [](DL_HANDLE h) { return WriteRegisterAsDefaultWithHandle(h, 0x12, 0x34); },
       block({0xE0, 0x51, 1, 0x12, 0x34, 1, 0}), 10},
  };
}

// Runs the MaintenanceTest fixture once per CommandCase, so every export in the table gets the
// same protocol checks.
class CalibrationCommand : public MaintenanceTest, public ::testing::WithParamInterface<CommandCase> {};

// A busy reply makes the export ask again with the identical block until a final status arrives.
// Here the second reply, OK, ends it after exactly two requests.
TEST_P(CalibrationCommand, PollsWhileBusyWithItsCommandBlock) {
  const auto& c = GetParam();
  device().push({status_reply(c.command[1], CODE_BUSY), status_reply(c.command[1], CODE_OK)});
  // The cancel flag is raised before the call and checked afterwards. The calibration family
  // neither stops on it nor resets it to 0.
  link::CancelRequested.store(1);
  EXPECT_EQ(c.call(handle()), DL_CODE_OK);
  EXPECT_EQ(link::CancelRequested.load(), 1);
  const auto requests = device().requests();
  ASSERT_EQ(requests.size(), 2u);
  // The clocked fixture's timestamps show that polls are spaced 100 ms apart.
  EXPECT_EQ(requests[1].time_ms - requests[0].time_ms, 100u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.command, c.command);
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.length, 8u);
    EXPECT_EQ(r.timeout_seconds, c.timeout_seconds);
  }
}

// Unlike the diagnostic group A commands, these exports hand back any echoed final status
// unchanged as their int result, including 0 and 6. Only a wrong echo or a failed transfer becomes
// DL_CODE_ERROR.
TEST_P(CalibrationCommand, ReturnsTheFinalStatusAsGiven) {
  const std::uint8_t code = GetParam().command[1];
  for (std::uint8_t status : {CODE_ERROR, CODE_CANCELING, CODE_UNKNOWN_CMD, std::uint8_t{6}, std::uint8_t{0}}) {
    device().push(status_reply(code, status));
    EXPECT_EQ(GetParam().call(handle()), status) << "status " << int(status);
  }
  // XOR with 1 flips the low bit, so 0x46 becomes 0x47: the echo belongs to another command and
  // must be refused.
  device().push(status_reply(static_cast<std::uint8_t>(code ^ 1), CODE_OK));
  EXPECT_EQ(GetParam().call(handle()), DL_CODE_ERROR) << "wrong echo";
  device().push(failed_reply());
  EXPECT_EQ(GetParam().call(handle()), DL_CODE_ERROR) << "failed transfer";
  // None of these failures writes a log entry.
  EXPECT_TRUE(log_texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Exports, CalibrationCommand, ::testing::ValuesIn(single_command_cases()), case_name);

class CalibrationOutputs : public MaintenanceTest {};

// The single payload byte reaches the caller only on CODE_OK. After the CANCELING reply, value
// keeps its 0x77.
TEST_F(CalibrationOutputs, RegisterAndDacValuesAreStoredOnlyOnSuccess) {
  std::uint8_t value = 0x77;
  device().push(status_reply(0x50, CODE_CANCELING, {0x5A}));
  EXPECT_EQ(ReadRegister(0x10, &value), DL_CODE_CANCELING);
  EXPECT_EQ(value, 0x77);
  device().push(status_reply(0x50, CODE_OK, {0x5A}));
  EXPECT_EQ(ReadRegisterEx(3, 0x10, &value), DL_CODE_OK);
  EXPECT_EQ(value, 0x5A);
  device().push(status_reply(0x48, CODE_OK, {0x3C}));
  EXPECT_EQ(OutputDACWithHandle(handle(), &value), DL_CODE_OK);
  EXPECT_EQ(value, 0x3C);
}

// The two exports read their results from different offsets. DoCalibration takes bytes 4–5 and 6–7
// little-endian (34 12 gives 0x1234). The WithHandle twin takes bytes 2–3 and 4–5 (CD AB gives
// 0xABCD, 01 EF gives 0xEF01).
TEST_F(CalibrationOutputs, CalibrationResultsComeFromTheirFirmwarePositions) {
  std::uint16_t first = 0, second = 0;
  std::uint8_t error = 0;
  device().push(data_reply({0x46, CODE_OK, 0, 0, 0x34, 0x12, 0x78, 0x56}));
  EXPECT_EQ(DoCalibration(1, 2, 3, &first, &second, &error), DL_CODE_OK);
  EXPECT_EQ(first, 0x1234);
  EXPECT_EQ(second, 0x5678);
  device().push(data_reply({0x46, CODE_OK, 0xCD, 0xAB, 0x01, 0xEF, 0, 0}));
  EXPECT_EQ(DoCalibrationWithHandle(handle(), 1, 2, 3, &first, &second, &error), DL_CODE_OK);
  EXPECT_EQ(first, 0xABCD);
  EXPECT_EQ(second, 0xEF01);
}

// Status 6 maps to DL_CODE_NOT_MATCH and copies the reply's payload byte into the error output.
TEST_F(CalibrationOutputs, CalibrationStatusSixReportsTheErrorByte) {
  std::uint16_t first = 0, second = 0;
  std::uint8_t error = 0;
  device().push(status_reply(0x46, 6, {0x21}));
  EXPECT_EQ(DoCalibration(1, 2, 3, &first, &second, &error), DL_CODE_NOT_MATCH);
  EXPECT_EQ(error, 0x21);
}

// The busy reply's results are stored before the next poll fails. They survive the DL_CODE_ERROR:
// 02 01 gives 0x0102 and 04 03 gives 0x0304.
TEST_F(CalibrationOutputs, BusyRepliesUpdateTheResultsEvenWhenTheCalibrationFails) {
  std::uint16_t first = 0, second = 0;
  std::uint8_t error = 0;
  device().push({data_reply({0x46, CODE_BUSY, 0, 0, 0x02, 0x01, 0x04, 0x03}), failed_reply()});
  EXPECT_EQ(DoCalibration(1, 2, 3, &first, &second, &error), DL_CODE_ERROR);
  EXPECT_EQ(first, 0x0102);
  EXPECT_EQ(second, 0x0304);
}

// Results are written only when both pointers are set, so first keeps 0x1111. A missing error byte
// or value pointer fails before anything is sent, which the single recorded request confirms.
TEST_F(CalibrationOutputs, ResultsNeedBothPointersAndTheErrorByteIsRequired) {
  std::uint16_t first = 0x1111;
  std::uint8_t error = 0;
  device().push(data_reply({0x46, CODE_OK, 0, 0, 0x34, 0x12, 0x78, 0x56}));
  EXPECT_EQ(DoCalibration(1, 2, 3, &first, nullptr, &error), DL_CODE_OK);
  EXPECT_EQ(first, 0x1111);
  EXPECT_EQ(DoCalibration(1, 2, 3, &first, &first, nullptr), DL_CODE_ERROR);
  EXPECT_EQ(ReadRegister(1, nullptr), DL_CODE_ERROR);
  EXPECT_EQ(OutputDAC(nullptr), DL_CODE_ERROR);
  EXPECT_EQ(device().requests().size(), 1u);
}

// One image export. code is the command byte, byte3 is the block's fourth byte, and
// timeout_seconds applies to every request of the read.
struct ImageCase {
  std::string name;
  std::function<int(DL_HANDLE, unsigned char*)> call;
  std::uint8_t code;
  std::uint8_t byte3;
  std::uint32_t timeout_seconds;
};

class ImageRead : public MaintenanceTest, public ::testing::WithParamInterface<ImageCase> {
 protected:
  void SetUp() override {
    MaintenanceTest::SetUp();
    // Sets a geometry of 4, 3 and 2, whose product of 24 bytes is the image size.
    // MaintenanceTest::TearDown resets it after each test.
    link::set_geometry({4, 3, 2});
  }
  // Must stay equal to the product of the set_geometry values above.
  static constexpr std::size_t kImageBytes = 4 * 3 * 2;
};

// Stage byte 2 is 0 while polling the status and 1 for the single data request. Only the data
// request's length is the image size: 24 here, against 8 for the status polls.
TEST_P(ImageRead, ReadsOneImageOfTheCurrentGeometryAfterTheStatus) {
  const auto& c = GetParam();
  std::vector<std::uint8_t> image(kImageBytes);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i + 1);
  device().push({status_reply(c.code, CODE_BUSY), status_reply(c.code, CODE_OK), data_reply(image)});
  // One spare 0xEE byte past the image checks that the export writes exactly the geometry's size
  // and no more.
  std::vector<std::uint8_t> buffer(kImageBytes + 1, 0xEE);
  EXPECT_EQ(c.call(handle(), buffer.data()), DL_CODE_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.end() - 1), image);
  EXPECT_EQ(buffer.back(), 0xEE);
  const auto requests = device().requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].command, block({0xE0, c.code, 0, c.byte3}));
  EXPECT_EQ(requests[1].command, block({0xE0, c.code, 0, c.byte3}));
  EXPECT_EQ(requests[2].command, block({0xE0, c.code, 1, c.byte3}));
  EXPECT_EQ(requests[0].length, 8u);
  EXPECT_EQ(requests[2].length, kImageBytes);
  EXPECT_EQ(requests[2].direction, 1);
  for (const auto& r : requests) EXPECT_EQ(r.timeout_seconds, c.timeout_seconds);
}

// Unlike the single commands, a non-OK status fails the whole read with DL_CODE_ERROR and sends no
// data request. The three statuses therefore cost one request each.
TEST_P(ImageRead, AFailedStepLeavesTheCallersBufferAlone) {
  const auto& c = GetParam();
  std::vector<std::uint8_t> buffer(kImageBytes, 0xEE);
  const std::vector<std::uint8_t> untouched = buffer;
  for (std::uint8_t status : {CODE_ERROR, CODE_CANCELING, std::uint8_t{6}}) {
    device().push(status_reply(c.code, status));
    EXPECT_EQ(c.call(handle(), buffer.data()), DL_CODE_ERROR);
  }
  EXPECT_EQ(device().requests().size(), 3u);  // no data request after a refused status
  // The status succeeds but the data transfer fails, and the caller's buffer must still equal its
  // original contents.
  device().push({status_reply(c.code, CODE_OK), failed_reply()});
  EXPECT_EQ(c.call(handle(), buffer.data()), DL_CODE_ERROR);
  EXPECT_EQ(buffer, untouched);
  EXPECT_EQ(c.call(handle(), nullptr), DL_CODE_ERROR);
  // With no geometry set, the image size is unknown. The export fails without asking, so the count
  // stays at 5.
  link::reset_geometry();
  EXPECT_EQ(c.call(handle(), buffer.data()), DL_CODE_ERROR);  // no size query yet: nothing to read
  EXPECT_EQ(device().requests().size(), 5u);
  EXPECT_TRUE(log_texts().empty());
}

// The calibration image variants pass their last argument into byte 3 (7 and 9) and use a 3-second
// timeout. The base image variants send 0 there and wait 10 seconds.
INSTANTIATE_TEST_SUITE_P(
    Exports, ImageRead,
    ::testing::Values(
        ImageCase{"OutputBaseImage", [](DL_HANDLE, unsigned char* b) { return OutputBaseImage(b); }, 0x49, 0, 10},
        ImageCase{"OutputBaseImageWithHandle",
                  [](DL_HANDLE h, unsigned char* b) { return OutputBaseImageWithHandle(h, b); }, 0x49, 0, 10},
        ImageCase{"OutputCalibrationImage", [](DL_HANDLE, unsigned char* b) { return OutputCalibrationImage(b, 0x07); },
                  0x47, 7, 3},
        ImageCase{"OutputCalibrationImageWithHandle",
                  [](DL_HANDLE h, unsigned char* b) { return OutputCalibrationImageWithHandle(h, b, 0x09); }, 0x47, 9,
                  3}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dactyl::test
