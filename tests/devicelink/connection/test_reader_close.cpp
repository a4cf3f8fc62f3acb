// The current reader closed or opened anew while another thread's request is
// still on it, as when the window probes the reader again after a device
// change while a Cancel is on its way.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <thread>

#include "connection/current_reader.h"
#include "library_fixture.h"
#include "protocol/commands.h"
#include "transport/device_io.h"

namespace dactyl::link {
namespace {

using protocol::CMD_CANCEL, protocol::CODE_OK, protocol::CommandBlock, protocol::StatusBlock;
using test::RecordedRequest;
using test::ScriptedReply;

class ReaderCloseTest : public test::LibraryTest {};

TEST_F(ReaderCloseTest, AReaderOpenedAnewUnderARequestClosesTheOldOneWhenTheRequestReturns) {
  auto& device = connect_scripted();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  device.set_responder([released](const RecordedRequest& r) {
    released.wait();
    return test::status_reply(r.code(), CODE_OK);
  });

  void* const old_handle = DeviceHandle.load();
  std::uint8_t reply[StatusBlock::kSize] = {};
  bool answered = false;
  std::thread request(
      [&] { answered = receive(old_handle, CommandBlock(CMD_CANCEL, 0), reply, sizeof reply, protocol::kTimeout3); });
  ASSERT_TRUE(device.wait_for_requests(1));

  ASSERT_TRUE(OpenCurrentReader(device.path()));
  // The old handle is still open, so the new one cannot take its place.
  EXPECT_NE(DeviceHandle.load(), old_handle);
  release.set_value();
  request.join();

  EXPECT_TRUE(answered);
  EXPECT_EQ(StatusBlock::parse(reply).echo, CMD_CANCEL);
  EXPECT_TRUE(device.wait_for_hang_ups(1));
  // The new reader serves requests.
  std::uint8_t again[StatusBlock::kSize] = {};
  EXPECT_TRUE(receive(DeviceHandle.load(), CommandBlock(CMD_CANCEL, 0), again, sizeof again, protocol::kTimeout3));
  EXPECT_EQ(StatusBlock::parse(again).echo, CMD_CANCEL);
}

TEST_F(ReaderCloseTest, AReaderClosedWithNoRequestOnItClosesAtOnce) {
  auto& device = connect_scripted();
  EXPECT_TRUE(CloseCurrentReader());
  EXPECT_EQ(DeviceHandle.load(), nullptr);
  EXPECT_TRUE(device.wait_for_hang_ups(1));
  EXPECT_FALSE(CloseCurrentReader());
}

}  // namespace
}  // namespace dactyl::link
