// Product information and flash block transfers, and the read-modify-write-
// verify of the initial limit time against a reader that keeps a block.
#include <mutex>

#include "maintenance_test.h"

namespace dactyl::test {
namespace {

using protocol::CODE_BUSY;
using protocol::CODE_ERROR;
using protocol::CODE_OK;

// One block export under test: its command code (0x68 for product information, 0x66 for flash) and
// a wrapper with a common signature; the wrappers of the handle-free exports ignore the handle and
// use the current reader.
struct BlockCase {
  std::string name;
  std::uint8_t code;
  std::function<int(DL_HANDLE, unsigned char, std::uint16_t, unsigned char*)> call;
};

class BlockTransfer : public MaintenanceTest, public ::testing::WithParamInterface<BlockCase> {};

// Builds a data reply laid out as the echoed command code, the status, then the data; for example
// reply_with(0x68, CODE_OK, {1, 2}) gives {0x68, CODE_OK, 1, 2}.
std::vector<std::uint8_t> reply_with(std::uint8_t echo, std::uint8_t status, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> reply(data.size() + 2);
  reply[0] = echo;
  reply[1] = status;
  std::copy(data.begin(), data.end(), reply.begin() + 2);
  return reply;
}

// A read of n bytes is one inbound request of n plus 2 bytes, the echo and the status, and the
// export copies exactly n bytes back.
TEST_P(BlockTransfer, ReadIsOneRequestOfNPlusTwoBytes) {
  const auto& c = GetParam();
  std::vector<std::uint8_t> stored(62);
  // The stored bytes run from 0x80 to 0xBD, so a copy that starts or ends one byte off would show.
  for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(0x80 + i);
  device().push(data_reply(reply_with(c.code, CODE_OK, stored)));
  // The buffer has one byte more than the read, filled with 0xEE, to catch a write past n.
  std::vector<std::uint8_t> buffer(63, 0xEE);
  EXPECT_EQ(c.call(handle(), 0, 62, buffer.data()), DL_CODE_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 62), stored);
  EXPECT_EQ(buffer[62], 0xEE);
  const auto requests = device().requests();
  ASSERT_EQ(requests.size(), 1u);
  // Byte 2 is the stage (0), byte 3 the operation (0 reads) and byte 4 the length, 0x3E being 62.
  EXPECT_EQ(requests[0].command, block({0xE0, c.code, 0, 0, 0x3E, 0}));
  EXPECT_EQ(requests[0].direction, 1);
  EXPECT_EQ(requests[0].length, 64u);
  EXPECT_EQ(requests[0].timeout_seconds, 3u);
}

// With n equal to 0 the request asks only for the 2 header bytes and a null buffer is accepted.
TEST_P(BlockTransfer, ZeroLengthReadNeedsNoBuffer) {
  const auto& c = GetParam();
  device().push(data_reply(reply_with(c.code, CODE_OK, {})));
  EXPECT_EQ(c.call(handle(), 0, 0, nullptr), DL_CODE_OK);
  ASSERT_EQ(device().requests().size(), 1u);
  EXPECT_EQ(device().requests()[0].length, 2u);
}

// Each of the four replies must fail the read: a busy status, an error status, the wrong echo
// 0x67, and a transport failure; the buffer must stay untouched and nothing may be logged.
TEST_P(BlockTransfer, ReadFailsOnAnythingButAnEchoedOk) {
  const auto& c = GetParam();
  std::vector<std::uint8_t> buffer(4, 0xEE);
  for (auto reply : {data_reply(reply_with(c.code, CODE_BUSY, {1, 2, 3, 4})),
                     data_reply(reply_with(c.code, CODE_ERROR, {1, 2, 3, 4})),
                     data_reply(reply_with(0x67, CODE_OK, {1, 2, 3, 4})), failed_reply()}) {
    device().push(reply);
    EXPECT_EQ(c.call(handle(), 0, 4, buffer.data()), DL_CODE_ERROR);
  }
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(4, 0xEE));
  EXPECT_EQ(device().requests().size(), 4u);  // a busy reader is not asked again
  EXPECT_TRUE(log_texts().empty());
}

// A write sends the data outbound at stage 0, then reads an 8-byte status at stage 1; both
// requests carry operation 1 and the length 5.
TEST_P(BlockTransfer, WriteSendsTheBlockThenAsksForTheStatus) {
  const auto& c = GetParam();
  std::vector<std::uint8_t> data = {9, 8, 7, 6, 5};
  EXPECT_EQ(c.call(handle(), 1, 5, data.data()), DL_CODE_OK);
  const auto requests = device().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, block({0xE0, c.code, 0, 1, 5, 0}));
  EXPECT_EQ(requests[0].direction, 0);
  EXPECT_EQ(requests[0].data, data);
  EXPECT_EQ(requests[0].timeout_seconds, 3u);
  EXPECT_EQ(requests[1].command, block({0xE0, c.code, 1, 1, 5, 0}));
  EXPECT_EQ(requests[1].direction, 1);
  EXPECT_EQ(requests[1].length, 8u);
  EXPECT_EQ(requests[1].timeout_seconds, 3u);
}

// Failures of the data phase, then of the status phase, then null buffers rejected before anything
// is sent.
TEST_P(BlockTransfer, WriteFailures) {
  const auto& c = GetParam();
  std::vector<std::uint8_t> data = {1, 2};
  device().push(failed_reply());  // the data does not go out: no status request
  EXPECT_EQ(c.call(handle(), 1, 2, data.data()), DL_CODE_ERROR);
  // A failed data phase ends the call after its single request.
  EXPECT_EQ(device().requests().size(), 1u);
  for (auto status : {status_reply(c.code, CODE_BUSY), status_reply(c.code, CODE_ERROR), status_reply(0x60, CODE_OK),
                      failed_reply()}) {
    // The empty reply lets the data phase through, so the failure falls on the status request;
    // four calls of two requests each bring the count from 1 to 9.
    device().push({ScriptedReply{}, status});
    EXPECT_EQ(c.call(handle(), 1, 2, data.data()), DL_CODE_ERROR);
  }
  EXPECT_EQ(device().requests().size(), 9u);
  // A null buffer with a nonzero length fails for both write and read without a request, so the
  // count stays at 9.
  EXPECT_EQ(c.call(handle(), 1, 2, nullptr), DL_CODE_ERROR);
  EXPECT_EQ(c.call(handle(), 0, 2, nullptr), DL_CODE_ERROR);
  EXPECT_EQ(device().requests().size(), 9u);
}

// The test names come from BlockCase::name.
INSTANTIATE_TEST_SUITE_P(
    Exports, BlockTransfer,
    ::testing::Values(BlockCase{"ProductInfoOperation", 0x68,
                                [](DL_HANDLE, unsigned char op, std::uint16_t n, unsigned char* d) {
                                  return ProductInfoOperation(op, n, d);
                                }},
                      BlockCase{"ProductInfoOperationWithHandle", 0x68,
                                [](DL_HANDLE h, unsigned char op, std::uint16_t n, unsigned char* d) {
                                  return ProductInfoOperationWithHandle(h, op, n, d);
                                }},
                      BlockCase{"FlashOperation", 0x66,
                                [](DL_HANDLE, unsigned char op, std::uint16_t n, unsigned char* d) {
                                  return FlashOperation(op, n, d);
                                }},
                      BlockCase{"FlashOperationWithHandle", 0x66,
                                [](DL_HANDLE h, unsigned char op, std::uint16_t n, unsigned char* d) {
                                  return FlashOperationWithHandle(h, op, n, d);
                                }}),
    [](const auto& info) { return info.param.name; });

// A reader that keeps a 62-byte product information block.
class ProductInfoReader {
 public:
  explicit ProductInfoReader(std::vector<std::uint8_t> block) : block_(std::move(block)) {}

  // Any command code other than 0x68 fails. An inbound stage-0 request is a block read, counted so
  // that the fail_read-th one can fail. An outbound stage-0 request is the block write. Anything
  // else, such as the stage-1 status request, gets write_status with the echo 0x68.
  ScriptedReply answer(const RecordedRequest& r) {
    // answer and block() lock the same mutex, so the test can read the block while the device is
    // answering.
    std::lock_guard lock(mutex_);
    if (r.code() != 0x68) return failed_reply();
    if (r.stage() == 0 && r.direction == 1) {
      ++reads_;
      if (reads_ == fail_read) return failed_reply();
      return data_reply(reply_with(0x68, CODE_OK, block_));
    }
    if (r.stage() == 0 && r.direction == 0) {
      if (fail_write) return failed_reply();
      // With ignore_writes set the write is acknowledged but the old block is kept, so a later
      // verify read finds the old value.
      if (!ignore_writes) block_ = r.data;
      return ScriptedReply{};
    }
    return status_reply(0x68, write_status);
  }
  std::vector<std::uint8_t> block() {
    std::lock_guard lock(mutex_);
    return block_;
  }

  int fail_read = 0;  // the read number that fails (1 = first)
  // Makes the outbound data phase itself fail.
  bool fail_write = false;
  bool ignore_writes = false;
  // The status returned for the stage-1 request after a write.
  std::uint8_t write_status = CODE_OK;

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> block_;
  // Counts reads for the lifetime of this reader from 0, so the default fail_read of 0 never
  // matches.
  int reads_ = 0;
};

class InitialLimitTime : public MaintenanceTest {
 protected:
  // Fills byte i with 3 * i + 1 (byte 0 is 1, byte 60 is 181) and puts the limit time in byte 61,
  // so any change outside byte 61 shows up in a comparison.
  std::vector<std::uint8_t> stored_block(std::uint8_t limit_time) {
    std::vector<std::uint8_t> block(62);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(3 * i + 1);
    block[61] = limit_time;
    return block;
  }
  // The returned reference stays valid only until the next call to serve replaces the reader.
  ProductInfoReader& serve(std::vector<std::uint8_t> block) {
    // The device answers from the new reader before the old one goes.
    auto next = std::make_unique<ProductInfoReader>(std::move(block));
    device().set_responder([reader = next.get()](const RecordedRequest& r) { return reader->answer(r); });
    reader_ = std::move(next);
    return *reader_;
  }

  std::unique_ptr<ProductInfoReader> reader_;
};

// Each call reads, writes, asks for the status and reads again to verify, so two calls make 8
// requests; requests[3] is the verify read of the first call.
TEST_F(InitialLimitTime, ReadsModifiesWritesAndVerifies) {
  auto& reader = serve(stored_block(7));
  EXPECT_EQ(SetInitialLimitTime_10(), 0);
  EXPECT_EQ(reader.block(), stored_block(10));
  EXPECT_EQ(ZeroInitialLimitTime(), 0);
  EXPECT_EQ(reader.block(), stored_block(0));
  const auto requests = device().requests();
  ASSERT_EQ(requests.size(), 8u);
  EXPECT_EQ(requests[0].command, block({0xE0, 0x68, 0, 0, 0x3E, 0}));
  EXPECT_EQ(requests[0].length, 64u);
  EXPECT_EQ(requests[1].command, block({0xE0, 0x68, 0, 1, 0x3E, 0}));
  EXPECT_EQ(requests[1].data.size(), 62u);
  EXPECT_EQ(requests[2].command, block({0xE0, 0x68, 1, 1, 0x3E, 0}));
  EXPECT_EQ(requests[3].command, block({0xE0, 0x68, 0, 0, 0x3E, 0}));
}

// The value is written even when byte 61 already holds it, so the call still takes all 4 requests.
TEST_F(InitialLimitTime, WritesEvenWhenTheValueIsAlreadyThere) {
  auto& reader = serve(stored_block(0));
  EXPECT_EQ(ZeroInitialLimitTime(), 0);
  EXPECT_EQ(reader.block(), stored_block(0));
  EXPECT_EQ(device().requests().size(), 4u);
}

// Each serve starts a fresh reader with its read count at 0. The results are: -1 when the first
// read fails, -2 when the write or its status fails, -3 when the second (verify) read fails, and
// -4 when the verify read finds the old value.
TEST_F(InitialLimitTime, ReportsEachFailedStep) {
  serve(stored_block(5)).fail_read = 1;
  EXPECT_EQ(ZeroInitialLimitTime(), -1);
  serve(stored_block(5)).fail_write = true;
  EXPECT_EQ(ZeroInitialLimitTime(), -2);
  serve(stored_block(5)).write_status = CODE_ERROR;
  EXPECT_EQ(SetInitialLimitTime_10(), -2);
  serve(stored_block(5)).fail_read = 2;
  EXPECT_EQ(ZeroInitialLimitTime(), -3);
  serve(stored_block(5)).ignore_writes = true;
  EXPECT_EQ(SetInitialLimitTime_10(), -4);
  EXPECT_TRUE(log_texts().empty());
}

// With no current reader the very first step, the read, fails, giving -1.
TEST_F(InitialLimitTime, WithoutAReaderTheFirstReadFails) {
  link::CloseCurrentReader();
  EXPECT_EQ(ZeroInitialLimitTime(), -1);
}

}  // namespace
}  // namespace dactyl::test
