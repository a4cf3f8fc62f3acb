// Size queries and image transfers against the scripted test device.
#include <gtest/gtest.h>

#include <numeric>

#include "dactyllink/dactyllink.h"
#include "imaging/sensor_geometry.h"
#include "frame_expect.h"
#include "library_fixture.h"
#include "platform/platform.h"

namespace dactyl::link {

using protocol::CODE_BUSY, protocol::CODE_CANCELING, protocol::CODE_ERROR, protocol::CODE_FAKE_FINGER,
    protocol::CODE_NOT_MATCH, protocol::CODE_OK, protocol::CODE_UNKNOWN_CMD;

namespace {

using test::data_reply;
using test::failed_reply;
using test::Frame;
using test::ScriptedReply;
using test::status_reply;

// Fills the bytes with seed, seed + 1, and so on, so pattern(12) is 1 to 12. These values can't be
// mistaken for the 0xEE fill the tests use to spot untouched buffers.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), seed);
  return bytes;
}

class ImageTest : public test::ClockedLibraryTest {
 protected:
  void SetUp() override {
    ClockedLibraryTest::SetUp();
    // {4, 3, 1} makes the 12-byte image that the read tests allocate and expect in their data
    // frames.
    set_geometry({4, 3, 1});
  }
  void TearDown() override {
    reset_geometry();
    ClockedLibraryTest::TearDown();
  }
};

// ---- Size queries ----------------------------------------------------------

struct SizeCase {
  std::string name;
  std::function<unsigned char(int*, int*)> query;  // on the current reader or a handle to it
  // The third byte of the size reply. before is the geometry set just ahead of the call; after is
  // what current_geometry must hold once the call succeeds.
  std::uint8_t reported_format;
  ImageGeometry before;
  ImageGeometry after;
};

class SizeQueryTest : public ImageTest, public ::testing::WithParamInterface<SizeCase> {};

// A global because the case lambdas are built at instantiation, before any fixture exists; each
// test sets it right after connecting.
DL_HANDLE g_handle = nullptr;  // the handle the WithHandle cases use

TEST_P(SizeQueryTest, StoresTheGeometryAndReportsTheSize) {
  const auto& c = GetParam();
  auto& device = connect_scripted();
  g_handle = DeviceHandle.load();
  set_geometry(c.before);
  // The first answer is busy, so the query must poll again. The payload gives width 120, height 90
  // and the case's format byte.
  device.push({status_reply(0x34, CODE_BUSY), status_reply(0x34, CODE_OK, {120, 90, c.reported_format})});
  // The cancel flag is raised before the call, yet the query still succeeds after the busy answer
  // and leaves the flag at 0.
  CancelRequested.store(1);
  int width = 0, height = 0;
  EXPECT_EQ(c.query(&width, &height), 1);
  EXPECT_EQ(width, 120);
  EXPECT_EQ(height, 90);
  // Traced from the cases: QuerySize stores the reported format as depth (1 or 2), QuerySize_16
  // stores 2 for a reported 1, and QuerySizeEx stores the reported 2. QuerySizeWithHandle keeps
  // the earlier depth 2 despite format 1, and QuerySizeWithHandle_16 stores 240 × 180 × 1 while
  // still reporting 120 × 90.
  EXPECT_EQ(current_geometry(), c.after);
  EXPECT_EQ(CancelRequested.load(), 0);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 2u);
  test::expect_frame(requests[1], Frame{0x34, 0, 0, 1, 8, 3});
  // The repeat after busy comes exactly 100 ms later on the fake clock.
  EXPECT_EQ(requests[1].time_ms - requests[0].time_ms, 100u);
}

TEST_P(SizeQueryTest, FailureChangesNothing) {
  const auto& c = GetParam();
  auto& device = connect_scripted();
  g_handle = DeviceHandle.load();
  set_geometry(c.before);
  // An error status is refused even though it carries a full payload: width and the stored
  // geometry keep their earlier values.
  device.push(status_reply(0x34, CODE_ERROR, {120, 90, 2}));
  int width = -1, height = -1;
  EXPECT_EQ(c.query(&width, &height), 2);
  EXPECT_EQ(width, -1);
  EXPECT_EQ(current_geometry(), c.before);
  // Every variant logs under the same name "QuerySize".
  EXPECT_EQ(log_texts(), std::vector<std::string>{"QuerySize : CODE_ERROR"});
  // A null width is answered with 2, and no further log line is expected for it.
  EXPECT_EQ(c.query(nullptr, &height), 2);
}

INSTANTIATE_TEST_SUITE_P(Queries, SizeQueryTest,
                         ::testing::Values(SizeCase{"QuerySize8", QuerySize, 1, {1, 1, 2}, {120, 90, 1}},
                                           SizeCase{"QuerySize16", QuerySize, 2, {1, 1, 1}, {120, 90, 2}},
                                           SizeCase{"QuerySize_16", QuerySize_16, 1, {1, 1, 1}, {120, 90, 2}},
                                           SizeCase{"QuerySizeEx",
                                                    [](int* w, int* h) {
                                                      // Depth is checked only on success; with the
                                                      // reported format 2 it must be 2.
                                                      unsigned char depth = 0;
                                                      const unsigned char result = QuerySizeEx(w, h, &depth);
                                                      if (result == 1) {
                                                        EXPECT_EQ(depth, 2);
                                                      }
                                                      return result;
                                                    },
                                                    2,
                                                    {1, 1, 1},
                                                    {120, 90, 2}},
                                           SizeCase{"QuerySizeWithHandle",
                                                    [](int* w, int* h) { return QuerySizeWithHandle(g_handle, w, h); },
                                                    1,
                                                    {1, 1, 2},
                                                    {120, 90, 2}},
                                           SizeCase{
                                               "QuerySizeWithHandle_16",
                                               [](int* w, int* h) { return QuerySizeWithHandle_16(g_handle, w, h); },
                                               2,
                                               {1, 1, 1},
                                               {240, 180, 1}}),
                         [](const auto& info) { return info.param.name; });

// After QuerySize_16 reports 10 × 6, the next raw read asks for 120 bytes, which is 10 × 6 × 2,
// the 16-bit geometry the query stored.
TEST_F(ImageTest, SixteenBitQuerySizesTheNextImageRead) {
  auto& device = connect_scripted();
  device.push(status_reply(0x34, CODE_OK, {10, 6, 1}));
  int width = 0, height = 0;
  ASSERT_EQ(QuerySize_16(&width, &height), DL_CODE_OK);
  std::vector<std::uint8_t> image(120);
  EXPECT_EQ(GetRawImage(image.data()), DL_CODE_OK);
  EXPECT_EQ(device.requests().back().length, 120u);
}

// ---- Two-stage reads -------------------------------------------------------

struct TwoStageCase {
  std::string name;
  // A library read that takes only the destination buffer. code is the command byte its requests
  // must carry, and an empty log_name means the read logs nothing for an error status.
  unsigned char (*read)(unsigned char*);
  std::uint8_t code;
  std::string log_name;
};

class TwoStageReadTest : public ImageTest, public ::testing::WithParamInterface<TwoStageCase> {};

TEST_P(TwoStageReadTest, PollsThenReadsOneImage) {
  const auto& c = GetParam();
  auto& device = connect_scripted();
  const auto sent = pattern(12);
  // Busy, then accepted, then the 12 data bytes. The first stage repeats its status request once,
  // 100 ms later, before the data stage is sent.
  device.push({status_reply(c.code, CODE_BUSY), status_reply(c.code, CODE_OK), data_reply(sent)});
  std::vector<std::uint8_t> image(12, 0xEE);
  EXPECT_EQ(c.read(image.data()), 1);
  EXPECT_EQ(image, sent);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 3u);
  test::expect_frame(requests[0], Frame{c.code, 0, 0, 1, 8, 10});
  // The data request's frame carries 12, the 4 × 3 × 1 geometry from SetUp.
  test::expect_frame(requests[2], Frame{c.code, 1, 0, 1, 12, 10});
  EXPECT_EQ(requests[1].time_ms - requests[0].time_ms, 100u);
}

TEST_P(TwoStageReadTest, FailuresLeaveTheBufferAlone) {
  const auto& c = GetParam();
  auto& device = connect_scripted();
  std::vector<std::uint8_t> image(12, 0xEE);
  // An accepted status followed by a failed data transfer, then an error status, then a null
  // buffer: each returns 2.
  device.push({status_reply(c.code, CODE_OK), failed_reply()});
  EXPECT_EQ(c.read(image.data()), 2);
  device.push(status_reply(c.code, CODE_ERROR));
  EXPECT_EQ(c.read(image.data()), 2);
  EXPECT_EQ(c.read(nullptr), 2);
  // None of the three failures writes into the buffer, not even partly.
  EXPECT_EQ(image, std::vector<std::uint8_t>(12, 0xEE));
  std::vector<std::string> expected;
  // Across all three failures only GetRawImage logs, and only for the error status; a failed data
  // transfer logs nothing here.
  if (!c.log_name.empty()) expected = {c.log_name + " : CODE_ERROR"};
  EXPECT_EQ(log_texts(), expected);
}

INSTANTIATE_TEST_SUITE_P(Reads, TwoStageReadTest,
                         ::testing::Values(TwoStageCase{"GetRawImage", GetRawImage, 0x4F, "GetRawImage"},
                                           TwoStageCase{"GetCurrentImage", GetCurrentImage, 0x31, ""},
                                           TwoStageCase{"DumpFlashImage", DumpFlashImage, 0x64, ""}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ImageTest, HandleTwinsReadFromTheirHandle) {
  auto& device = add_device();
  DL_HANDLE handle = nullptr;
  ASSERT_EQ(ObtainHandleFromPath(&handle, device.path().c_str()), DL_CODE_OK);
  std::vector<std::uint8_t> image(12);
  // Each twin sends its status and data requests to the handle's reader. SimpleGetImageWithHandle
  // returns 0 where the others return DL_CODE_OK, and it uses the 0x39 code of the buffer-image
  // reads.
  EXPECT_EQ(GetRawImageWithHandle(handle, image.data()), DL_CODE_OK);
  EXPECT_EQ(GetCurrentImageWithHandle(handle, image.data()), DL_CODE_OK);
  EXPECT_EQ(DumpFlashImageWithHandle(handle, image.data()), DL_CODE_OK);
  int size = 0;
  EXPECT_EQ(SimpleGetImageWithHandle(handle, image.data(), &size), 0);
  std::vector<std::uint8_t> codes;
  for (const auto& r : device.requests()) codes.push_back(r.code());
  EXPECT_EQ(codes, (std::vector<std::uint8_t>{0x4F, 0x4F, 0x31, 0x31, 0x64, 0x64, 0x39, 0x39}));
  platform::close_device(handle);
}

TEST_F(ImageTest, ImagesSmallerThanAStatusBlockAreRead) {
  // A 2-byte image is smaller than the status reply, whose payload alone is six bytes here. The
  // data reply still lands in the buffer, checked through its second byte.
  set_geometry({2, 1, 1});
  auto& device = connect_scripted();
  device.push({status_reply(0x4F, CODE_OK, {9, 9, 9, 9, 9, 9}), data_reply({7, 8})});
  std::uint8_t image[2] = {};
  EXPECT_EQ(GetRawImage(image), DL_CODE_OK);
  EXPECT_EQ(image[1], 8);
}

// ---- Buffer-image reads ----------------------------------------------------

TEST_F(ImageTest, BufferImageTransfersTheGivenSize) {
  auto& device = connect_scripted();
  // GetBufferImage sizes the transfer from its arguments, 10 × 10 = 100 bytes, not from the stored
  // 4 × 3 × 1 geometry. The busy first answer is polled once more, so the data request is the
  // third.
  device.push({status_reply(0x39, CODE_BUSY), status_reply(0x39, CODE_OK), data_reply(pattern(100))});
  std::vector<std::uint8_t> image(100);
  EXPECT_EQ(GetBufferImage(10, 10, image.data()), DL_CODE_OK);
  EXPECT_EQ(image, pattern(100));
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 3u);
  test::expect_frame(requests[1], Frame{0x39, 0, 0, 1, 8, 10});
  test::expect_frame(requests[2], Frame{0x39, 1, 0, 1, 100, 10});
}

// A size above what one request moves is refused before the work buffer is
// made or anything is sent; up to it, the reader is asked.
TEST_F(ImageTest, BufferImageRefusesASizeNoRequestMovesAtOnce) {
  auto& device = connect_scripted();
  // Every request is answered with an error, so a size the library accepts costs exactly one
  // request and still fails.
  device.set_responder([](const test::RecordedRequest& r) { return status_reply(r.code(), CODE_ERROR); });
  std::vector<std::uint8_t> image(16, 0xEE);
  struct Case {
    int width, height;
    std::size_t requests;
  };
  // 2048 × 2048 = 4,194,304 bytes still goes out as one request; 2049 × 2048 = 4,196,352 and 65535
  // × 65535 send nothing.
  for (const Case c : {Case{2048, 2048, 1}, Case{2049, 2048, 0}, Case{65535, 65535, 0}}) {
    const std::size_t before = device.requests().size();
    EXPECT_EQ(GetBufferImage(c.width, c.height, image.data()), DL_CODE_ERROR) << c.width << "x" << c.height;
    EXPECT_EQ(device.requests().size() - before, c.requests) << c.width << "x" << c.height;
  }
  // The 16-byte buffer is never written, since even the accepted size fails at its status.
  EXPECT_EQ(image, std::vector<std::uint8_t>(16, 0xEE));
}

TEST_F(ImageTest, BufferImageLogsOnlyTransferFailures) {
  auto& device = connect_scripted();
  std::vector<std::uint8_t> image(100, 0xEE);
  // A failed transfer, an error status, a wrong command echo (0x38 for 0x39) and an unknown
  // command each fail at the status stage.
  for (auto reply : {failed_reply(), status_reply(0x39, CODE_ERROR), status_reply(0x38, CODE_OK),
                     status_reply(0x39, CODE_UNKNOWN_CMD)}) {
    device.push(reply);
    EXPECT_EQ(GetBufferImage(10, 10, image.data()), DL_CODE_ERROR);
  }
  // An accepted status then a failed data transfer gives the second of the two logged failures.
  device.push({status_reply(0x39, CODE_OK), failed_reply()});
  EXPECT_EQ(GetBufferImage(10, 10, image.data()), DL_CODE_ERROR);
  EXPECT_EQ(image, std::vector<std::uint8_t>(100, 0xEE));
  // Only transfer failures log, named by stage: CMD_FLAG for the status request, STATUS_FLAG for
  // the data request. Error statuses and a wrong echo are silent.
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"GetBufferImage : RecvDataTransaction Fail(CMD_FLAG)",
                                                   "GetBufferImage : RecvDataTransaction Fail(STATUS_FLAG)"}));
}

TEST_F(ImageTest, SimpleGetImageReturnsZeroAndCopiesEvenAfterAFailedDataRequest) {
  auto& device = connect_scripted();
  // On success SimpleGetImage returns 0, writes the 12 bytes of the stored geometry and reports
  // that size.
  device.push({status_reply(0x39, CODE_OK), data_reply(pattern(12))});
  std::vector<std::uint8_t> image(12);
  int size = 0;
  EXPECT_EQ(SimpleGetImage(image.data(), &size), 0);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(image, pattern(12));

  // The status payload {5} lands at byte 2 of the work buffer, behind the echoed 0x39 at byte 0.
  // When the data transfer then fails, the call still reports size 12 and copies that buffer, with
  // byte 11 still zero.
  device.push({status_reply(0x39, CODE_OK, {5}), failed_reply()});
  size = 0;
  EXPECT_EQ(SimpleGetImage(image.data(), &size), DL_CODE_ERROR);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(image[0], 0x39);  // the work buffer as it stood
  EXPECT_EQ(image[2], 5);
  EXPECT_EQ(image[11], 0);

  // An error status stops the call before size is written.
  device.push(status_reply(0x39, CODE_ERROR));
  size = 0;
  EXPECT_EQ(SimpleGetImage(image.data(), &size), DL_CODE_ERROR);
  EXPECT_EQ(size, 0);
}

// ---- SimpleGetFingerprint ----------------------------------------------------

struct FingerprintCase {
  std::string name;
  // Pushed in order; the remaining fields give the raw int expected back, whether the 12-byte
  // buffer must differ from its 0xEE fill, and the exact log lines.
  std::vector<ScriptedReply> replies;
  int result;
  bool buffer_written;
  std::vector<std::string> log;
};

class SimpleGetFingerprintTest : public ImageTest, public ::testing::WithParamInterface<FingerprintCase> {};

TEST_P(SimpleGetFingerprintTest, Outcome) {
  const auto& c = GetParam();
  auto& device = connect_scripted();
  for (const auto& r : c.replies) device.push(r);
  std::vector<std::uint8_t> image(12, 0xEE);
  EXPECT_EQ(SimpleGetFingerprint(image.data()), c.result);
  EXPECT_EQ(image != std::vector<std::uint8_t>(12, 0xEE), c.buffer_written);
  EXPECT_EQ(log_texts(), c.log);
  auto requests = device.requests();
  ASSERT_FALSE(requests.empty());
  // The status request always goes out. The data request, when there is one, asks for the 12 bytes
  // of the geometry.
  test::expect_frame(requests[0], Frame{0x70, 0, 0, 1, 8, 10});
  if (requests.size() > 1) test::expect_frame(requests[1], Frame{0x70, 1, 0, 1, 12, 10});
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SimpleGetFingerprintTest,
    ::testing::Values(FingerprintCase{"Captured", {status_reply(0x70, 1), data_reply(pattern(12))}, 1, true, {}},
                      FingerprintCase{"NoFinger13", {status_reply(0x70, 13)}, 0, false, {}},
                      FingerprintCase{"NoFinger15", {status_reply(0x70, 15)}, 0, false, {}},
                      FingerprintCase{"OtherStatus", {status_reply(0x70, CODE_BUSY)}, 253, false, {}},
                      FingerprintCase{"WrongEcho", {status_reply(0x71, 1)}, 252, false, {}},
                      FingerprintCase{"StatusTransferFails",
                                      {failed_reply()},
                                      251,
                                      false,
                                      {"SimpleGetFingerprint : RecvDataTransaction Fail(CMD_FLAG)"}},
                      FingerprintCase{"DataTransferFails",
                                      {status_reply(0x70, 1), failed_reply()},
                                      251,
                                      true,
                                      {"SimpleGetFingerprint : RecvDataTransaction Fail(STATUS_FLAG)"}}),
    [](const auto& info) { return info.param.name; });

// A null buffer is answered with -1, not with a DL_CODE value.
TEST_F(ImageTest, SimpleGetFingerprintRefusesANullBuffer) { EXPECT_EQ(SimpleGetFingerprint(nullptr), -1); }

// ---- Image upload ----------------------------------------------------------

TEST_F(ImageTest, UploadAnnouncesSendsConfirmsAndReturnsTheFinalStatus) {
  auto& device = connect_scripted();
  // The announcement is accepted and the data gets an empty reply. Then come busy, an OK that ends
  // the first confirmation phase, a failed transfer, busy, and the raw status 14 that ends the
  // final phase.
  device.push({status_reply(0x3B, CODE_OK), ScriptedReply{}, status_reply(0x3B, CODE_BUSY), status_reply(0x3B, CODE_OK),
               failed_reply(), status_reply(0x3B, CODE_BUSY), status_reply(0x3B, 14)});
  auto image = pattern(12);
  // That final 14 comes back as DL_CODE_UPLOAD_FINAL.
  EXPECT_EQ(SimpleSentImage(image.data()), DL_CODE_UPLOAD_FINAL);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 7u);
  // The parameter 1 sits where RegModuleEx places its own argument.
  test::expect_frame(requests[0], Frame{0x3B, 0, 1, 1, 8, 10});
  test::expect_frame(requests[1], Frame{0x3B, 1, 1, 0, 12, 10});
  EXPECT_EQ(requests[1].data, image);
  // Requests 2 to 6 all use the same confirmation frame; both phases repeat it.
  for (std::size_t i = 2; i < 7; ++i) test::expect_frame(requests[i], Frame{0x3B, 2, 1, 1, 8, 10});
  EXPECT_EQ(requests[3].time_ms - requests[2].time_ms, 100u);
  EXPECT_EQ(requests[4].time_ms - requests[3].time_ms, 0u);  // the final phase starts at once
  // 200 ms from request 4 to request 6: the failed transfer and the busy answer each cost one 100
  // ms pause.
  EXPECT_EQ(requests[6].time_ms - requests[4].time_ms, 200u);
  EXPECT_TRUE(log_texts().empty());
}

TEST_F(ImageTest, UploadRefusedWithNoMatchReturnsSix) {
  auto& device = connect_scripted();
  // A NOT_MATCH on the announcement ends the upload at once and is returned unchanged.
  device.push(status_reply(0x3B, CODE_NOT_MATCH));
  auto image = pattern(12);
  EXPECT_EQ(SimpleSentImage(image.data()), DL_CODE_NOT_MATCH);
  EXPECT_EQ(device.requests().size(), 1u);
}

TEST_F(ImageTest, UploadGivesUpAfterFiveSecondsOfFailedAnnouncements) {
  auto& device = connect_scripted();
  device.set_responder([](const test::RecordedRequest&) { return failed_reply(); });
  auto image = pattern(12);
  EXPECT_EQ(SimpleSentImage(image.data()), DL_CODE_ERROR);
  auto requests = device.requests();
  // A failed announcement is retried every 100 ms: 51 requests cover 0 to 5000 ms, and then the
  // upload stops.
  ASSERT_EQ(requests.size(), 51u);
  EXPECT_EQ(requests.back().time_ms - requests.front().time_ms, 5000u);
}

TEST_F(ImageTest, UploadGivesUpWhenTheConfirmationStaysBusy) {
  auto& device = connect_scripted();
  device.push({status_reply(0x3B, CODE_OK), ScriptedReply{}});
  // After the data request, every confirmation is answered busy; the 5000 ms are counted from the
  // first confirmation.
  device.set_responder([](const test::RecordedRequest& r) { return status_reply(r.code(), CODE_BUSY); });
  auto image = pattern(12);
  EXPECT_EQ(SimpleSentImage(image.data()), DL_CODE_ERROR);
  auto requests = device.requests();
  EXPECT_EQ(requests.back().time_ms - requests[2].time_ms, 5000u);
}

TEST_F(ImageTest, UploadFailures) {
  auto& device = connect_scripted();
  auto image = pattern(12);
  // Each script ends in DL_CODE_ERROR. A wrong echo or busy on the announcement costs one request
  // each, since busy is not retried there. A failed data transfer costs two, a raw 6 at the
  // confirmation three, and an accepted confirmation followed by a wrong echo four.
  for (auto replies : std::vector<std::vector<ScriptedReply>>{
           {status_reply(0x3C, CODE_OK)},
           {status_reply(0x3B, CODE_BUSY)},
           {status_reply(0x3B, CODE_OK), failed_reply()},
           {status_reply(0x3B, CODE_OK), ScriptedReply{}, status_reply(0x3B, 6)},
           {status_reply(0x3B, CODE_OK), ScriptedReply{}, status_reply(0x3B, 1), status_reply(0x3A, 1)}}) {
    for (const auto& r : replies) device.push(r);
    EXPECT_EQ(SimpleSentImage(image.data()), DL_CODE_ERROR);
  }
  // The null image and the handle twin add no requests to the 1 + 1 + 2 + 3 + 4 total; the twin
  // returns 0.
  EXPECT_EQ(SimpleSentImage(nullptr), DL_CODE_ERROR);
  EXPECT_EQ(SimpleSentImageWithHandle(DeviceHandle.load(), image.data()), 0);
  EXPECT_EQ(device.requests().size(), 1u + 1u + 2u + 3u + 4u);
}

// ---- CheckImage ------------------------------------------------------------

TEST_F(ImageTest, CheckImageRepeatsTheFirstRequestWhileBusyThenPolls) {
  auto& device = connect_scripted();
  // The first stage is repeated every 100 ms while busy until it is accepted. The second stage is
  // polled the same way, and its payload byte 42 becomes the result.
  device.push({status_reply(0x38, CODE_BUSY), status_reply(0x38, CODE_BUSY), status_reply(0x38, CODE_OK),
               status_reply(0x38, CODE_BUSY), status_reply(0x38, CODE_OK, {42})});
  unsigned char result = 0;
  EXPECT_EQ(CheckImage(&result), DL_CODE_OK);
  EXPECT_EQ(result, 42);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 5u);
  for (std::size_t i = 0; i < 3; ++i) {
    test::expect_frame(requests[i], Frame{0x38, 0, 0, 1, 8, 10});
    EXPECT_EQ(requests[i].time_ms - requests[0].time_ms, 100u * i);
  }
  test::expect_frame(requests[3], Frame{0x38, 1, 0, 1, 8, 10});
  EXPECT_EQ(requests[4].time_ms - requests[3].time_ms, 100u);
}

TEST_F(ImageTest, CheckImageOutcomes) {
  auto& device = connect_scripted();
  unsigned char result = 0;
  struct Case {
    std::vector<ScriptedReply> replies;
    int result;
  };
  // Every first-stage failure returns 2; at the second stage a fake finger returns 7 and
  // cancelling returns 2.
  const std::vector<Case> cases = {
      {{status_reply(0x38, CODE_UNKNOWN_CMD)}, 2},
      {{status_reply(0x38, CODE_ERROR)}, 2},
      {{status_reply(0x37, CODE_OK)}, 2},
      {{failed_reply()}, 2},
      {{status_reply(0x38, CODE_OK), status_reply(0x38, CODE_FAKE_FINGER)}, 7},
      {{status_reply(0x38, CODE_OK), status_reply(0x38, CODE_CANCELING)}, 2},
  };
  for (const auto& c : cases) {
    for (const auto& r : c.replies) device.push(r);
    EXPECT_EQ(CheckImage(&result), c.result);
  }
  // A null result pointer is refused and adds no log line.
  EXPECT_EQ(CheckImage(nullptr), DL_CODE_ERROR);
  // Five lines for six failing cases: UNKNOWN_CMD at the first stage is not logged, and each line
  // names its stage.
  EXPECT_EQ(log_texts(),
            (std::vector<std::string>{
                "CheckImage(CMD_FLAG) : CODE_ERROR", "CheckImage(CMD_FLAG) : Buffer[0] != LastCmd",
                "CheckImage(CMD_FLAG) : RecvDataTransaction Fail", "CheckImage(STATUS_FLAG) : CODE_FAKE_FINGER",
                "CheckImage(STATUS_FLAG) : CODE_CANCELING"}));
}

}  // namespace
}  // namespace dactyl::link
