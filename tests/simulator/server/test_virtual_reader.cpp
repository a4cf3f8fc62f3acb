// The virtual reader served over its socket: reached through the library's
// own discovery and raw-transfer exports, unplugged, restarted, refused bad frames.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <chrono>
#include <fstream>
#include <thread>

#include "cheap_prints.h"
#include "dactyllink/dactyllink.h"
#include "library_fixture.h"
#include "protocol/dlr_wire.h"
#include "platform/platform.h"
#include "simulator/server/control_client.h"
#include "simulator/server/control_protocol.h"
#include "simulator/server/socket_io.h"
#include "simulator/server/stream_server.h"
#include "simulator/server/virtual_reader.h"
#include "protocol/commands.h"

namespace dactyl::sim {
namespace {

using protocol::CMD_CANCEL, protocol::CMD_CHECK_CARD_ISSUED, protocol::CMD_CHECK_ENROLL_STATUS,
    protocol::CMD_CHECK_IDENTIFY_STATUS, protocol::CMD_ENROLL_REQUEST, protocol::CMD_ENTER_TEST_MODE,
    protocol::CMD_EXIT_TEST_MODE, protocol::CMD_GET_ENROLL_IMAGE, protocol::CMD_IDENTIFY_REQUEST,
    protocol::CMD_ISSUE_CARD, protocol::CMD_PRODUCT_INFO, protocol::CMD_QUERY_ENROLL_AMOUNT, protocol::CMD_QUERY_SIZE,
    protocol::CMD_SEND_IMAGE, protocol::CODE_BUSY, protocol::CODE_ERROR, protocol::CODE_MATCH, protocol::CODE_NOT_MATCH,
    protocol::CODE_OK, protocol::CODE_UNKNOWN_CMD;
namespace dlr = protocol::dlr;

// Serves readers in the fixture's folder and talks to them through the library's raw-transfer
// exports. It records every handle it opens so that TearDown closes them even when a test stops
// early.
class ServedReader : public dactyl::test::LibraryTest {
 protected:
  // With cheap set, the test print source and pixel matcher replace the reader's own defaults.
  // Zero timings keep the card from adding delays.
  VirtualReaderOptions options(bool cheap = true) {
    VirtualReaderOptions o;
    o.folder = readers_.path();
    o.card.timing = {0, 0, 0};
    if (cheap) {
      o.source = std::make_shared<test::CheapSource>();
      o.matcher = std::make_shared<test::PixelMatcher>();
    }
    return o;
  }
  // A failed open still records the null handle, which TearDown then passes to close_device.
  DL_HANDLE open(const VirtualReader& reader) {
    DL_HANDLE handle = nullptr;
    EXPECT_EQ(ObtainHandleFromPath(&handle, reader.path().c_str()), DL_CODE_OK);
    handles_.push_back(handle);
    return handle;
  }
  void TearDown() override {
    for (auto h : handles_) link::platform::close_device(h);
    LibraryTest::TearDown();
  }

  // The time-out the command table gives the status requests sent here; the
  // card refuses a request with another.
  static std::uint32_t timeout_of(std::uint8_t code) {
    // The card refuses a request whose time-out differs from the table's, so status() must send
    // exactly these values. For example, CMD_ENROLL_REQUEST goes with 15 s and anything unlisted
    // with 10 s.
    switch (code) {
      case CMD_QUERY_SIZE:
      case CMD_ISSUE_CARD:
      case CMD_CHECK_CARD_ISSUED:
      case CMD_PRODUCT_INFO: return 3;
      case CMD_ENROLL_REQUEST:
      case CMD_CHECK_ENROLL_STATUS:
      case CMD_IDENTIFY_REQUEST:
      case CMD_CHECK_IDENTIFY_STATUS: return 15;
      default: return 10;
    }
  }
  // One status request through the raw-transfer export.
  static std::array<unsigned char, 8> status(DL_HANDLE handle, std::uint8_t code, std::uint8_t stage,
                                             std::uint8_t param3 = 0) {
    // A 16-byte command block: 0xE0, then the command code, stage and third parameter, with every
    // other byte zero. Byte 1 of the 8-byte reply is the card's status code.
    const unsigned char block[16] = {0xE0, code, stage, param3};
    std::array<unsigned char, 8> reply{};
    EXPECT_EQ(RecvDataTransactionWithHandle(handle, block, reply.data(), 8, timeout_of(code)), DL_CODE_OK);
    return reply;
  }
  // Polls while the card answers busy, as the library does (but faster).
  static std::array<unsigned char, 8> settle(DL_HANDLE handle, std::uint8_t code, std::uint8_t stage,
                                             std::uint8_t param3 = 0) {
    // Gives up after 500 busy answers, about 2.5 s of sleeping, and returns the last reply even if
    // it is still busy; callers assert on byte 1.
    auto reply = status(handle, code, stage, param3);
    for (int i = 0; i < 500 && reply[1] == CODE_BUSY; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      reply = status(handle, code, stage, param3);
    }
    return reply;
  }

  std::vector<DL_HANDLE> handles_;
};

TEST_F(ServedReader, EnrollAndIdentifyThroughTheRawTransferExports) {
  VirtualReader reader(options(/*cheap=*/false));  // the synthetic prints and their matcher
  wchar_t paths[2][DL_DEVICE_PATH_CHARS] = {};
  int count = 0;
  // Discovery through the library must find exactly one reader, and its path must be the one the
  // reader was served at.
  ASSERT_EQ(ExtractDevicePath(L"kest", L"finger_module", paths, 2, &count), DL_CODE_OK);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(std::wstring(paths[0]), reader.path());
  DL_HANDLE handle = open(reader);

  auto size = status(handle, CMD_QUERY_SIZE, 0);
  ASSERT_EQ(size[1], CODE_OK);
  // Bytes 2, 3 and 4 of the size reply are multiplied to give the image buffer length.
  const std::size_t image_bytes = std::size_t{size[2]} * size[3] * size[4];
  std::vector<unsigned char> picture(image_bytes);
  const unsigned char read_image[16] = {0xE0, CMD_GET_ENROLL_IMAGE, 1};

  // Three enrollment steps, each asked with third parameter 1. The amount query with the same
  // parameter then counts three.
  for (int step = 0; step < 3; ++step) {
    ASSERT_EQ(status(handle, CMD_ENROLL_REQUEST, 0, 1)[1], CODE_OK);
    // Before any finger is pressed, the status poll must answer busy rather than finishing on its
    // own.
    EXPECT_EQ(status(handle, CMD_CHECK_ENROLL_STATUS, 0)[1], CODE_BUSY);  // waits for the finger
    reader.press(7);
    ASSERT_EQ(settle(handle, CMD_CHECK_ENROLL_STATUS, 0)[1], CODE_OK);
    ASSERT_EQ(RecvDataTransactionWithHandle(handle, read_image, picture.data(), picture.size(), 10), DL_CODE_OK);
    // Lifting ends each step, so the next press counts as a new placement.
    reader.lift();
  }
  EXPECT_EQ(status(handle, CMD_QUERY_ENROLL_AMOUNT, 0, 1)[2], 3);

  reader.press(7);
  ASSERT_EQ(status(handle, CMD_IDENTIFY_REQUEST, 0)[1], CODE_OK);
  auto verdict = settle(handle, CMD_CHECK_IDENTIFY_STATUS, 0);
  EXPECT_EQ(verdict[1], CODE_MATCH);
  // Byte 2 of a match is 1, the same value that was passed as the third parameter when enrolling.
  EXPECT_EQ(verdict[2], 1);

  // A fake finger leaves a ridge-less picture that matches nobody.
  reader.press_fake();
  ASSERT_EQ(status(handle, CMD_IDENTIFY_REQUEST, 0)[1], CODE_OK);
  EXPECT_EQ(settle(handle, CMD_CHECK_IDENTIFY_STATUS, 0)[1], CODE_NOT_MATCH);
}

// Writes 62 bytes of product info and reads them back. The stage-1 status in between must answer
// OK.
TEST_F(ServedReader, CarriesDataBothWays) {
  VirtualReader reader(options());
  DL_HANDLE handle = open(reader);
  std::vector<unsigned char> info(62, 0x5A);
  const unsigned char write[16] = {0xE0, CMD_PRODUCT_INFO, 0, 1, 62};
  ASSERT_EQ(SendDataTransactionWithHandle(handle, write, info.data(), 62, 3), DL_CODE_OK);
  EXPECT_EQ(status(handle, CMD_PRODUCT_INFO, 1)[1], CODE_OK);
  std::vector<unsigned char> back(64, 0);
  const unsigned char read[16] = {0xE0, CMD_PRODUCT_INFO, 0, 0, 62};
  ASSERT_EQ(RecvDataTransactionWithHandle(handle, read, back.data(), 64, 3), DL_CODE_OK);
  // The read returns 64 bytes; after the first two are skipped, the remaining 62 must equal what
  // was written.
  EXPECT_EQ(std::vector<unsigned char>(back.begin() + 2, back.end()), info);
}

// A request header with its fields filled as given.
std::array<std::uint8_t, dlr::kRequestHeaderSize> header(std::uint8_t code, std::uint8_t stage, std::uint8_t direction,
                                                         std::uint32_t length) {
  // Encodes a raw wire header with a fixed 3 s time-out, so single fields can be corrupted byte by
  // byte before sending.
  dlr::RequestHeader h;
  h.command = {0xE0, code, stage};
  h.direction = direction;
  h.length = length;
  h.timeout_seconds = 3;
  return h.encode();
}

// Sends a whole frame and decodes the reply header. It gives nullopt if the write fails, the
// header arrives short, or decoding rejects it. Any data after the header is left unread.
std::optional<dlr::ReplyHeader> exchange(int fd, const std::uint8_t* request, std::size_t size) {
  if (!net::write_all(fd, request, size)) return std::nullopt;
  std::array<std::uint8_t, dlr::kReplyHeaderSize> raw{};
  if (!net::read_exact(fd, raw.data(), raw.size())) return std::nullopt;
  return dlr::ReplyHeader::decode(raw.data());
}

// Each bad frame goes on its own connection, because the reader answers it with a failed, empty
// reply and then hangs up.
TEST_F(ServedReader, MalformedFramesGetAFailureAndTheConnectionEnds) {
  VirtualReader reader(options());
  auto bad_magic = header(CMD_QUERY_SIZE, 0, 1, 8);
  // The magic bytes open the header; replacing the first one makes it unrecognisable.
  bad_magic[0] = 'X';
  auto bad_direction = header(CMD_QUERY_SIZE, 0, 1, 8);
  // Byte 20 holds the direction, and 7 is neither of the values used here, 0 and 1.
  bad_direction[20] = 7;
  // One byte past the largest transfer the wire format allows.
  auto oversize = header(CMD_SEND_IMAGE, 1, 0, dlr::kMaxTransfer + 1);
  auto reserved_21 = header(CMD_QUERY_SIZE, 0, 1, 8);
  // Bytes 21 and 23 are reserved, and any non-zero bit in them makes the frame malformed.
  reserved_21[21] = 1;
  auto reserved_23 = header(CMD_QUERY_SIZE, 0, 1, 8);
  reserved_23[23] = 0x80;
  for (const auto& frame : {bad_magic, bad_direction, oversize, reserved_21, reserved_23}) {
    auto fd = net::connect_unix(reader.entry().string(), nullptr);
    ASSERT_TRUE(fd);
    auto reply = exchange(fd.get(), frame.data(), frame.size());
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->carried_out);
    EXPECT_EQ(reply->length, 0u);
    std::uint8_t more = 0;
    // read_exact fails at end of stream, which shows the reader closed the connection after its
    // reply.
    EXPECT_FALSE(net::read_exact(fd.get(), &more, 1));  // hung up
  }
  {
    // Half a header, then gone: the reader carries on.
    auto fd = net::connect_unix(reader.entry().string(), nullptr);
    // The descriptor closes at the end of this block, mid-header. The connections opened after it
    // must still be served.
    ASSERT_TRUE(net::write_all(fd.get(), bad_magic.data(), 10));
  }
  // An unknown stage is an ordinary request with an unknown-command answer.
  auto fd = net::connect_unix(reader.entry().string(), nullptr);
  // Stage 9 gets a normal 8-byte reply, so the stage is checked by the card and not by the frame
  // parser.
  auto odd_stage = header(CMD_QUERY_SIZE, 9, 1, 8);
  auto reply = exchange(fd.get(), odd_stage.data(), odd_stage.size());
  ASSERT_TRUE(reply && reply->carried_out && reply->length == 8);
  std::array<std::uint8_t, 8> block{};
  ASSERT_TRUE(net::read_exact(fd.get(), block.data(), 8));
  EXPECT_EQ(block[1], CODE_UNKNOWN_CMD);
}

// One size query on its own connection: true when the reader answered it.
bool answers_a_query(const VirtualReader& reader) {
  auto fd = net::connect_unix(reader.entry().string(), nullptr);
  const auto query = header(CMD_QUERY_SIZE, 0, 1, 8);
  auto reply = fd ? exchange(fd.get(), query.data(), query.size()) : std::nullopt;
  return reply && reply->carried_out;
}

// Whether the reader hangs up on `fd` within 10 s (else the connection is still open).
bool hangs_up(int fd) {
  timeval patience{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::uint8_t byte = 0;
  return ::recv(fd, &byte, 1, 0) == 0;
}

// A cap of two connections: a third is accepted and then closed, and room comes back once a held
// connection closes.
TEST_F(ServedReader, ConnectionsBeyondTheCapAreClosedUntilOneEnds) {
  auto o = options();
  o.max_connections = 2;
  // Silences the reader's refusal reports during this test.
  o.report = [](const std::string&) {};
  VirtualReader reader(o);
  const auto query = header(CMD_QUERY_SIZE, 0, 1, 8);
  std::vector<UniqueFd> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(net::connect_unix(reader.entry().string(), nullptr));
    auto reply = exchange(held.back().get(), query.data(), query.size());
    ASSERT_TRUE(reply && reply->carried_out) << "connection " << i;
  }
  auto extra = net::connect_unix(reader.entry().string(), nullptr);
  ASSERT_TRUE(extra);
  EXPECT_TRUE(hangs_up(extra.get()));

  // Closes the second held connection. The retry loop allows up to about 10 s for the reader to
  // notice the close and accept again.
  held.pop_back();
  bool served = false;
  for (int i = 0; i < 1000 && !served; ++i) {
    served = answers_a_query(reader);
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(served) << "no room was made when a connection ended";
}

// A control client turned away for want of room is told the reader is busy
// with other connections, and when room frees up, instead of hearing nothing.
TEST_F(ServedReader, AControlClientWithNoRoomIsToldTheReaderIsBusyAndWhenRoomFreesUp) {
  // Two idle control connections fill the cap. The reply explains the refusal instead of only
  // closing the connection.
  auto o = options();
  o.max_connections = 2;
  o.control_channel = true;
  o.report = [](const std::string&) {};
  VirtualReader reader(o);
  const auto control = control_endpoint(reader.folder(), o.name);
  std::vector<UniqueFd> held;
  for (int i = 0; i < 2; ++i) held.push_back(net::connect_unix(control.string(), nullptr));  // idle from now on

  std::string error;
  const auto reply = send_control_line(control, "status", &error);
  ASSERT_TRUE(reply.has_value()) << error;
  EXPECT_FALSE(is_ok_line(*reply));
  EXPECT_NE(reply->find("busy with 2 other connections"), std::string::npos) << *reply;
  EXPECT_NE(reply->find("room frees up as soon as one closes, or in about 60 s"), std::string::npos) << *reply;
}

// The acceptor marks a new connection waiting, and its thread says so again
// when it first gets round to it, maybe after another connection has been
// served. The wait began at the first mark: a later one must not make a
// silent peer look fresher than one that has just been answered.
TEST(ConnectionIdle, AWaitKeepsTheMomentItBegan) {
  // silent is marked waiting twice, before and after answered goes from working to waiting.
  ConnectionIdle silent;
  ConnectionIdle answered;
  silent.waiting();
  answered.working();
  answered.waiting();
  silent.waiting();
  // silent's wait began first and its second mark kept that start, so it has waited at least as
  // long as answered.
  EXPECT_GE(silent.waited(), answered.waited());
  silent.working();
  // A connection that is working has no wait, and reports a negative duration.
  EXPECT_LT(silent.waited().count(), 0);
}

TEST_F(ServedReader, IdleConnectionsGiveTheirPlaceUpWhenTheReaderIsFull) {
  auto o = options();
  o.max_connections = 2;
  o.idle_limit = std::chrono::milliseconds(0);  // every connection waiting for its next request is idle enough
  o.report = [](const std::string&) {};
  VirtualReader reader(o);
  // One size query and its status block on `fd`.
  auto asks = [query = header(CMD_QUERY_SIZE, 0, 1, 8)](int fd) {
    auto reply = exchange(fd, query.data(), query.size());
    std::array<std::uint8_t, 8> block{};
    return reply && reply->carried_out && reply->length == block.size() &&
           net::read_exact(fd, block.data(), block.size());
  };
  std::vector<UniqueFd> idle;
  idle.push_back(net::connect_unix(reader.entry().string(), nullptr));  // never says anything
  idle.push_back(net::connect_unix(reader.entry().string(), nullptr));  // asks once, then idles
  ASSERT_TRUE(asks(idle.back().get()));

  // Both places are held by connections that wait for a request: the one that
  // has waited longest gives its place up to the next, the other stays.
  auto next = net::connect_unix(reader.entry().string(), nullptr);
  EXPECT_TRUE(asks(next.get()));
  // idle[0] connected before idle[1] was answered, so it has waited longer and is the one closed.
  EXPECT_TRUE(hangs_up(idle[0].get()));
  // The connection that kept its place is still served afterwards.
  EXPECT_TRUE(asks(idle[1].get()));
}

TEST_F(ServedReader, AFrameThatStallsEndsItsConnectionButIdlingDoesNot) {
  auto o = options();
  // A frame must complete within 200 ms once it has begun.
  o.frame_timeout = std::chrono::milliseconds(200);
  VirtualReader reader(o);
  // The header announces a full-size upload, so 1000 bytes leaves the frame far from complete.
  const auto upload = header(CMD_SEND_IMAGE, 1, 0, dlr::kMaxTransfer);
  const std::vector<std::uint8_t> some_data(1000, 0x55);
  struct Stall {
    const char* name;
    std::size_t header_bytes;
    std::size_t data_bytes;
  };
  // A stall inside the header and a stall inside the data must both end the connection.
  for (const auto& stall : {Stall{"half a header", 10, 0}, Stall{"a header and a little of 4 MB", 32, 1000}}) {
    auto fd = net::connect_unix(reader.entry().string(), nullptr);
    ASSERT_TRUE(net::write_all(fd.get(), upload.data(), stall.header_bytes));
    ASSERT_TRUE(net::write_all(fd.get(), some_data.data(), stall.data_bytes));
    EXPECT_TRUE(hangs_up(fd.get())) << stall.name;
  }

  auto idle = net::connect_unix(reader.entry().string(), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // three time-outs without a frame
  const auto query = header(CMD_QUERY_SIZE, 0, 1, 8);
  auto reply = exchange(idle.get(), query.data(), query.size());
  // A connection that never began a frame is not timed out, even after three frame time-outs.
  EXPECT_TRUE(reply && reply->carried_out);
}

// Test mode is entered first, so the check at the end can show that unplugging reset the card.
TEST_F(ServedReader, UnplugBreaksConnectionsAndPlugBringsTheEntryBack) {
  VirtualReader reader(options());
  DL_HANDLE handle = open(reader);
  ASSERT_EQ(status(handle, CMD_ENTER_TEST_MODE, 0)[1], CODE_OK);
  reader.unplug();
  EXPECT_FALSE(std::filesystem::exists(reader.entry()));
  const unsigned char query[16] = {0xE0, CMD_QUERY_SIZE};
  std::array<unsigned char, 8> reply{};
  // Unplugging broke the existing connection, so the old handle fails.
  EXPECT_EQ(RecvDataTransactionWithHandle(handle, query, reply.data(), 8, 3), DL_CODE_ERROR);
  DL_HANDLE none = nullptr;
  // With the entry removed, no new handle can be obtained.
  EXPECT_EQ(ObtainHandleFromPath(&none, reader.path().c_str()), DL_CODE_ERROR);

  reader.plug();
  EXPECT_TRUE(std::filesystem::exists(reader.entry()));
  EXPECT_EQ(RecvDataTransactionWithHandle(handle, query, reply.data(), 8, 3),
            DL_CODE_ERROR);  // the old one stays broken
  DL_HANDLE fresh = open(reader);
  EXPECT_EQ(status(fresh, CMD_QUERY_SIZE, 0)[1], CODE_OK);
  EXPECT_FALSE(reader.card().snapshot().modes.test);  // power was lost
}

// The entry becomes a text file naming a loopback TCP address instead of a socket, and the library
// follows it.
TEST_F(ServedReader, LoopbackTcpEntry) {
  auto o = options();
  o.tcp = true;
  VirtualReader reader(o);
  std::ifstream entry(reader.entry());
  std::string line;
  ASSERT_TRUE(std::getline(entry, line));
  EXPECT_TRUE(line.starts_with("tcp:127.0.0.1:"));
  DL_HANDLE handle = open(reader);
  // Byte 2 of the size reply is 160 with the cheap print source.
  EXPECT_EQ(status(handle, CMD_QUERY_SIZE, 0)[2], 160);
}

// The reader keeps silent about CANCEL, so the 1 s transaction times out.
TEST_F(ServedReader, NoReplyMakesTheHostTimeOut) {
  VirtualReader reader(options());
  DL_HANDLE handle = open(reader);
  reader.inject(Fault::no_reply(CMD_CANCEL));
  const unsigned char cancel[16] = {0xE0, CMD_CANCEL};
  std::array<unsigned char, 8> reply{};
  EXPECT_EQ(RecvDataTransactionWithHandle(handle, cancel, reply.data(), 8, 1), DL_CODE_ERROR);
  EXPECT_EQ(RecvDataTransactionWithHandle(handle, cancel, reply.data(), 8, 1),
            DL_CODE_ERROR);  // broken like an unplugged reader
  // A new handle on the same reader gets an ordinary answer.
  EXPECT_EQ(status(open(reader), CMD_CANCEL, 0)[1], CODE_OK);
}

// A cut fault runs the command but drops its reply and the connection.
TEST_F(ServedReader, InjectedHangUpsEndTheConnection) {
  VirtualReader reader(options());
  std::array<unsigned char, 8> reply{};
  reader.inject(Fault::cut(CMD_ENTER_TEST_MODE));
  const unsigned char enter[16] = {0xE0, CMD_ENTER_TEST_MODE};
  DL_HANDLE handle = open(reader);
  EXPECT_EQ(RecvDataTransactionWithHandle(handle, enter, reply.data(), 8, 10), DL_CODE_ERROR);
  EXPECT_TRUE(reader.card().snapshot().modes.test);  // it ran; only its answer was cut off
  EXPECT_EQ(RecvDataTransactionWithHandle(handle, enter, reply.data(), 8, 10),
            DL_CODE_ERROR);  // the connection is gone

  // An unplug fault removes the entry while the command is in flight.
  reader.inject(Fault::unplug(CMD_EXIT_TEST_MODE));
  const unsigned char leave[16] = {0xE0, CMD_EXIT_TEST_MODE};
  EXPECT_EQ(RecvDataTransactionWithHandle(open(reader), leave, reply.data(), 8, 10), DL_CODE_ERROR);
  EXPECT_FALSE(std::filesystem::exists(reader.entry()));  // gone before the host saw its connection end
  EXPECT_FALSE(reader.plugged());
  // Test mode is off, so the reader lost power instead of running EXIT_TEST_MODE.
  EXPECT_FALSE(reader.card().snapshot().modes.test);  // power was lost, not the command run
  reader.plug();
  EXPECT_EQ(status(open(reader), CMD_QUERY_SIZE, 0)[1], CODE_OK);
}

// A reader name can be served once per folder, and a second reader under the same name throws.
TEST_F(ServedReader, OneEntryServesOneReader) {
  VirtualReader reader(options());
  EXPECT_THROW(VirtualReader second(options()), std::runtime_error);
  auto other = options();
  other.name = "usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#vr1";
  // A different name in the same folder is a separate reader.
  VirtualReader neighbour(other);
  int count = 0;
  wchar_t paths[3][DL_DEVICE_PATH_CHARS] = {};
  ASSERT_EQ(ExtractDevicePath(L"kest", L"finger_module", paths, 3, &count), DL_CODE_OK);
  // Discovery lists the two readers and nothing else in the folder.
  EXPECT_EQ(count, 2);  // the control folder is no reader
  auto bad = options();
  bad.name = "../escape";
  // A name that climbs out of the folder is refused.
  EXPECT_THROW(VirtualReader escaped(bad), std::runtime_error);
}

TEST_F(ServedReader, StaleEntriesAreReplaced) {
  // The leftover entry names a port with no listener, so the new reader replaces it with its own
  // socket.
  std::ofstream(readers_.path() / kDefaultReaderName) << "tcp:127.0.0.1:1\n";  // nothing listens there
  VirtualReader reader(options());
  EXPECT_EQ(std::filesystem::status(reader.entry()).type(), std::filesystem::file_type::socket);
}

// Enrollment and card issuing are saved to the state file when the first reader is destroyed at
// the end of the block. The second reader loads them.
TEST_F(ServedReader, TheCardSurvivesARestart) {
  dactyl::test::TempDir state_dir;
  auto o = options();
  o.state_file = state_dir.path() / "card.state";
  {
    VirtualReader reader(o);
    DL_HANDLE handle = open(reader);
    // Third parameter 4 is used again for the amount query after the restart.
    ASSERT_EQ(status(handle, CMD_ENROLL_REQUEST, 0, 4)[1], CODE_OK);
    reader.press(3);
    ASSERT_EQ(settle(handle, CMD_CHECK_ENROLL_STATUS, 0)[1], CODE_OK);
    ASSERT_EQ(status(handle, CMD_ISSUE_CARD, 0)[1], CODE_OK);
  }
  VirtualReader again(o);
  DL_HANDLE handle = open(again);
  EXPECT_EQ(status(handle, CMD_QUERY_ENROLL_AMOUNT, 0, 4)[2], 1);
  EXPECT_EQ(status(handle, CMD_CHECK_CARD_ISSUED, 0)[2], 1);
}

// A corrupt state file aborts construction with a message naming the corruption, and no entry is
// left behind.
TEST_F(ServedReader, ACorruptStateFileIsReportedAndOnlyReplacedWhenAsked) {
  dactyl::test::TempDir state_dir;
  auto o = options();
  o.state_file = state_dir.path() / "card.state";
  std::ofstream(o.state_file) << "not a card";
  try {
    VirtualReader reader(o);
    FAIL() << "a corrupt state was taken";
  } catch (const std::runtime_error& refused) {
    EXPECT_NE(std::string(refused.what()).find("corrupt"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(readers_.path() / kDefaultReaderName));

  std::string reported;
  // With replacement allowed, the corrupt file is kept under a .corrupt suffix and its path is
  // reported.
  o.replace_corrupt_state = true;
  o.report = [&](const std::string& text) { reported = text; };
  VirtualReader reader(o);
  EXPECT_NE(reported.find("card.state.corrupt"), std::string::npos);
  std::ifstream kept(state_dir.path() / "card.state.corrupt");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "not a card");
  EXPECT_TRUE(std::filesystem::exists(o.state_file));  // a fresh card, saved at once
}

// Replies come back without the trailing newline the program's stdout adds. Malformed lines get an
// error reply instead of closing the channel.
TEST_F(ServedReader, ControlChannelAcceptsOnlyWellFormedCommands) {
  auto o = options();
  o.control_channel = true;
  VirtualReader reader(o);
  const auto endpoint = control_endpoint(readers_.path(), kDefaultReaderName);
  auto say = [&](const std::string& line) {
    std::string error;
    auto reply = send_control_line(endpoint, line, &error);
    EXPECT_TRUE(reply) << error;
    return reply.value_or("");
  };
  EXPECT_EQ(say("press 3"), "ok finger 3 press 0 on the sensor");
  EXPECT_TRUE(reader.card().snapshot().finger_on);
  EXPECT_EQ(say("launch rockets"), "error: unknown command 'launch'");
  // Finger numbers must fit in 0..4294967295, and a word is refused.
  EXPECT_EQ(say("press three"), "error: finger 'three' is not 0..4294967295");
  EXPECT_EQ(say(std::string(300, 'a')), "error: line longer than 256");
  // Hex code 0x34 is the sensor-size query, and the fault makes the next one answer CODE_ERROR, as
  // checked two lines on.
  EXPECT_EQ(say("fault status 0x34 2"), "ok fault: status 2 for 0x34 x1");
  DL_HANDLE handle = open(reader);
  // The fault is used up here, so the status line that follows still shows a plugged reader.
  EXPECT_EQ(status(handle, CMD_QUERY_SIZE, 0)[1], CODE_ERROR);
  EXPECT_TRUE(say("status").starts_with("ok plugged; templates 0 0 0 0 0"));
  EXPECT_EQ(say("unplug"), "ok unplugged");
  EXPECT_FALSE(reader.plugged());
  EXPECT_TRUE(say("plug").starts_with("ok plugged in at "));
  EXPECT_EQ(say("stop"), "ok stopping");
  EXPECT_TRUE(reader.wait_for_stop(std::chrono::seconds(10)));  // asked for right after the answer
}

}  // namespace
}  // namespace dactyl::sim
