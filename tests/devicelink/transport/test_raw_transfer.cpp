/*
 * Exercises the raw transaction calls, which carry one command block and a data buffer to the
 * current reader or to a given handle. They return DL_CODE_OK or DL_CODE_ERROR without judging the
 * status inside the reply. Besides argument checks, the tests cover framing faults and duplicate
 * replies, over Unix sockets and loopback TCP. After such a fault the connection stays broken and
 * sends no more requests.
 */
#include <gtest/gtest.h>

#include "dactyllink/dactyllink.h"
#include "library_fixture.h"
#include "platform/platform.h"

namespace dactyl::link {

using protocol::CODE_ERROR, protocol::CODE_OK;

namespace {

using test::ScriptedReply;
using test::status_reply;

class RawTransferTest : public test::LibraryTest {};

// Opcode 0xE0 then command 0x34; the remaining bytes are zero.
const unsigned char kStatusCommand[16] = {0xE0, 0x34, 0x00};

TEST_F(RawTransferTest, CarriesTheRequestAndIgnoresTheReply) {
  auto& device = connect_scripted();
  device.push(status_reply(0x34, CODE_ERROR));
  unsigned char reply[8] = {};
  // The call succeeds although the reply's status byte is CODE_ERROR, which is left for the caller
  // to judge.
  EXPECT_EQ(RecvDataTransaction(kStatusCommand, reply, sizeof reply, 3), DL_CODE_OK);
  EXPECT_EQ(reply[1], CODE_ERROR);

  unsigned char out[5] = {1, 2, 3, 4, 5};
  const unsigned char write_command[16] = {0xE0, 0x66, 0x00};
  EXPECT_EQ(SendDataTransaction(write_command, out, sizeof out, 3), DL_CODE_OK);
  auto requests = device.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Direction 0 is the write: the five bytes go out as the request's data with the given timeout.
  EXPECT_EQ(requests[1].direction, 0);
  EXPECT_EQ(requests[1].data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(requests[1].timeout_seconds, 3u);
  EXPECT_TRUE(log_texts().empty());
}

TEST_F(RawTransferTest, WithHandleUsesTheGivenHandle) {
  // The handle opened from the device's path is used directly rather than a current reader, and
  // the test closes it itself.
  auto& device = add_device();
  DL_HANDLE handle = nullptr;
  ASSERT_EQ(ObtainHandleFromPath(&handle, device.path().c_str()), DL_CODE_OK);
  unsigned char reply[8] = {};
  EXPECT_EQ(RecvDataTransactionWithHandle(handle, kStatusCommand, reply, 8, 10), DL_CODE_OK);
  EXPECT_EQ(reply[0], 0x34);
  EXPECT_EQ(SendDataTransactionWithHandle(handle, kStatusCommand, reply, 8, 10), DL_CODE_OK);
  EXPECT_EQ(device.requests().size(), 2u);
  EXPECT_TRUE(platform::close_device(handle));
}

TEST_F(RawTransferTest, FailuresAndBadArguments) {
  unsigned char reply[8] = {};
  EXPECT_EQ(RecvDataTransaction(kStatusCommand, reply, 8, 3), DL_CODE_ERROR);  // no current reader
  auto& device = connect_scripted();
  device.push(test::failed_reply());
  // A failed transfer maps to DL_CODE_ERROR as well.
  EXPECT_EQ(RecvDataTransaction(kStatusCommand, reply, 8, 3), DL_CODE_ERROR);
  // A null command, buffer or handle fails with DL_CODE_ERROR.
  EXPECT_EQ(RecvDataTransaction(nullptr, reply, 8, 3), DL_CODE_ERROR);
  EXPECT_EQ(RecvDataTransaction(kStatusCommand, nullptr, 8, 3), DL_CODE_ERROR);
  EXPECT_EQ(SendDataTransactionWithHandle(nullptr, kStatusCommand, reply, 8, 3), DL_CODE_ERROR);
}

// Framing faults: the request fails, nothing is written past the buffer, and
// the connection stays broken like an unplugged reader.
class BrokenReplies : public RawTransferTest, public ::testing::WithParamInterface<ScriptedReply::Fault> {};

TEST_P(BrokenReplies, FailTheRequestAndBreakTheConnection) {
  auto& device = connect_scripted();
  device.push(test::fault_reply(GetParam()));
  unsigned char buffer[16];
  // 0x55 marks the bytes past the 8 requested, so any write beyond them would show.
  std::fill(std::begin(buffer), std::end(buffer), 0x55);
  EXPECT_EQ(RecvDataTransaction(kStatusCommand, buffer, 8, 1), DL_CODE_ERROR);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(buffer[i], 0x55);
  // A good reply queued after the fault is still refused, because the connection stays broken.
  device.push(status_reply(0x34, CODE_OK));
  EXPECT_EQ(RecvDataTransaction(kStatusCommand, buffer, 8, 1), DL_CODE_ERROR);
}

// Each of wrong magic, an oversized reply, a closed connection and no reply is run as one case.
INSTANTIATE_TEST_SUITE_P(Faults, BrokenReplies,
                         ::testing::Values(ScriptedReply::Fault::WrongMagic, ScriptedReply::Fault::Oversize,
                                           ScriptedReply::Fault::Close, ScriptedReply::Fault::NoReply));

// A reader that answers one request twice: the second copy is no answer to
// the next request. The connection is given up, as after any broken reply,
// and no later request takes an earlier one's data.
TEST_F(RawTransferTest, ADuplicateReplyIsNeverTakenForTheNextAnswer) {
  for (auto transport : {test::ScriptedDevice::Transport::UnixSocket, test::ScriptedDevice::Transport::LoopbackTcp}) {
    // The Unix-socket pass is skipped where the platform has no Unix sockets.
    if (transport == test::ScriptedDevice::Transport::UnixSocket && !test::server::has_unix_sockets()) continue;
    auto& device = add_device(transport == test::ScriptedDevice::Transport::UnixSocket
                                  ? "usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#unix"
                                  : "usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#tcp",
                              transport);
    // Each pass opens its own device as the current reader and closes it at the end.
    ASSERT_TRUE(OpenCurrentReader(device.path()));
    ScriptedReply twice = status_reply(0x34, CODE_OK, {0xAA, 0xAA});
    twice.fault = ScriptedReply::Fault::Duplicate;
    device.push(twice);
    unsigned char first[8] = {};
    RecvDataTransaction(kStatusCommand, first, 8, 1);  // its own answer, with more behind it
    // The request count so far; no request may follow once the duplicate is noticed.
    const std::size_t sent = device.requests().size();

    // A fresh reply with different bytes is queued, so taking the duplicate by mistake would show
    // as 0xAA in byte 2.
    device.push(status_reply(0x34, CODE_OK, {0x11, 0x11}));
    unsigned char next[8] = {};
    EXPECT_EQ(RecvDataTransaction(kStatusCommand, next, 8, 1), DL_CODE_ERROR);
    EXPECT_NE(next[2], 0xAA) << "the next request took the duplicate for its answer";
    // A second attempt also fails, without reconnecting.
    EXPECT_EQ(RecvDataTransaction(kStatusCommand, next, 8, 1), DL_CODE_ERROR);
    EXPECT_EQ(device.requests().size(), sent) << "a request went out on a connection given up";
    CloseCurrentReader();
  }
}

TEST_F(RawTransferTest, LoopbackTcpEntriesWorkLikeSockets) {
  // A loopback TCP device opened as the current reader answers the status request like a socket
  // one.
  auto& device = add_device("usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#tcp0",
                            test::ScriptedDevice::Transport::LoopbackTcp);
  ASSERT_TRUE(OpenCurrentReader(device.path()));
  unsigned char reply[8] = {};
  EXPECT_EQ(RecvDataTransaction(kStatusCommand, reply, 8, 3), DL_CODE_OK);
  EXPECT_EQ(reply[1], CODE_OK);
}

}  // namespace
}  // namespace dactyl::link
