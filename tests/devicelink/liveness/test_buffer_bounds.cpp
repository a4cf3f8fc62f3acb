// A reader that changes its reported size between the caller's size query and
// a later read: the library keeps sizing transfers from the caller's query, so
// a buffer made for that size is never outgrown.
#include <gtest/gtest.h>

#include <vector>

#include "dactyllink/dactyllink.h"
#include "library_fixture.h"
#include "protocol/commands.h"

namespace dactyl::test {
namespace {

class BufferBounds : public ClockedLibraryTest {};

TEST_F(BufferBounds, TheRepairsOwnSizeQueryDoesNotMoveTheCallersGeometry) {
  auto& device = connect_scripted();
  int reported = 160;  // the reader grows to 255 × 255 once the caller has asked
  device.set_responder([&](const RecordedRequest& r) {
    if (r.code() == protocol::CMD_QUERY_SIZE) {
      const auto side = static_cast<std::uint8_t>(reported);
      reported = 255;
      return status_reply(r.code(), protocol::CODE_OK, {side, side, 2});
    }
    if (r.stage() == 1) return data_reply(std::vector<std::uint8_t>(r.length, 0x40));
    return status_reply(r.code(), protocol::CODE_OK);
  });

  int width = 0, height = 0;
  unsigned char depth = 0;
  ASSERT_EQ(QuerySizeEx(&width, &height, &depth), DL_CODE_OK);
  const std::size_t image_bytes = static_cast<std::size_t>(width) * height * depth;
  ASSERT_EQ(image_bytes, 51'200u);

  std::vector<unsigned char> image(image_bytes);          // exactly the size asked for: ASan sees any overrun
  EXPECT_EQ(GetIdentifyImage(image.data()), DL_CODE_OK);  // read, not repaired: the sizes differ
  EXPECT_EQ(GetRawImage(image.data()), DL_CODE_OK);

  for (const auto& r : device.requests()) {
    if (r.stage() == 1 && r.direction == 1) {
      EXPECT_EQ(r.length, image_bytes) << "command " << int(r.code());
    }
  }

  // A new size query by the caller is what moves the geometry.
  ASSERT_EQ(QuerySizeEx(&width, &height, &depth), DL_CODE_OK);
  EXPECT_EQ(width, 255);
  std::vector<unsigned char> larger(static_cast<std::size_t>(width) * height * depth);
  EXPECT_EQ(GetRawImage(larger.data()), DL_CODE_OK);
  EXPECT_EQ(device.requests().back().length, larger.size());
}

}  // namespace
}  // namespace dactyl::test
