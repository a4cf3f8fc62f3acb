/*
 * Tests submit_aligned, which passes a pass-through request to a submit callback as it is when the
 * buffer already meets the alignment mask, and otherwise through an aligned copy. For data-out the
 * copy carries the caller's bytes and the callback's changes never return. For data-in the copy's
 * bytes come back only when the callback returns true, and never past the length.
 * alignment_for_mask and needs_bounce are checked on masks, zero lengths and null buffers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/aligned_transfer.h"

namespace dactyl::link::platform {

using protocol::CommandBlock;

namespace {

// Address bits that must be zero: 0xF asks for 16-byte alignment.
constexpr std::uint32_t kMask = 0xF;

// A buffer one byte past a 16-byte boundary, so it never meets the mask.
struct Misaligned {
  // 48 zeroed bytes hold a 32-byte transfer at offset 1 plus the byte after it, which must still
  // read 0 afterwards.
  alignas(16) std::uint8_t storage[48] = {};
  std::uint8_t* data() { return storage + 1; }
};

PassThroughRequest request(Direction direction, void* buffer, std::uint32_t length) {
  // Opcode 0x39 with byte 3 set to 7 and a 10-second time-out, so the callback can check that each
  // field reaches it unchanged.
  return PassThroughRequest(CommandBlock(0x39, 1).set(3, 7), direction, buffer, length, 10);
}

TEST(AlignedTransfer, AlignedBuffersGoAsTheyAre) {
  alignas(16) std::uint8_t data[16] = {};
  auto r = request(Direction::FromDevice, data, sizeof data);
  void* seen = nullptr;
  EXPECT_TRUE(submit_aligned(r, kMask, [&](PassThroughRequest& sent) {
    seen = sent.buffer();
    return true;
  }));
  // An aligned buffer is not copied: the callback sees the caller's own pointer.
  EXPECT_EQ(seen, data);
}

TEST(AlignedTransfer, MisalignedDataInArrivesAndLeavesTheRestAlone) {
  Misaligned m;
  std::fill(m.data(), m.data() + 32, std::uint8_t{0x55});
  auto r = request(Direction::FromDevice, m.data(), 32);
  EXPECT_TRUE(submit_aligned(r, kMask, [&](PassThroughRequest& sent) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sent.buffer()) & kMask, 0u);
    EXPECT_EQ(sent.command().bytes(), r.command().bytes());
    EXPECT_EQ(sent.direction(), Direction::FromDevice);
    EXPECT_EQ(sent.length(), 32u);
    EXPECT_EQ(sent.timeout_seconds(), 10u);
    auto* in = static_cast<std::uint8_t*>(sent.buffer());
    in[0] = 1, in[1] = 2, in[2] = 3;  // the device returns three bytes
    return true;
  }));
  // Byte 3 still reads 0x55: bytes the callback did not touch come back as the caller had them.
  EXPECT_EQ(std::vector<std::uint8_t>(m.data(), m.data() + 4), (std::vector<std::uint8_t>{1, 2, 3, 0x55}));
  EXPECT_EQ(m.data()[31], 0x55);
  EXPECT_EQ(m.data()[32], 0);  // nothing past the length
}

TEST(AlignedTransfer, MisalignedDataOutCarriesTheCallersBytes) {
  Misaligned m;
  for (int i = 0; i < 8; ++i) m.data()[i] = static_cast<std::uint8_t>(i + 1);
  auto r = request(Direction::ToDevice, m.data(), 8);
  std::vector<std::uint8_t> sent_bytes;
  EXPECT_TRUE(submit_aligned(r, kMask, [&](PassThroughRequest& sent) {
    auto* out = static_cast<std::uint8_t*>(sent.buffer());
    sent_bytes.assign(out, out + sent.length());
    out[0] = 0xEE;  // scribbles on a data-out buffer do not come back
    return true;
  }));
  EXPECT_EQ(sent_bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // The callback's 0xEE on a data-out copy does not reach the caller's first byte.
  EXPECT_EQ(m.data()[0], 1);
}

TEST(AlignedTransfer, FailedRequestLeavesTheBufferAlone) {
  Misaligned m;
  std::fill(m.data(), m.data() + 8, std::uint8_t{0x55});
  auto r = request(Direction::FromDevice, m.data(), 8);
  EXPECT_FALSE(submit_aligned(r, kMask, [](PassThroughRequest& sent) {
    static_cast<std::uint8_t*>(sent.buffer())[0] = 1;
    return false;
  }));
  // A false return leaves the caller's buffer unchanged, though the callback wrote to its copy.
  EXPECT_EQ(m.data()[0], 0x55);
}

TEST(AlignedTransfer, MasksAndEmptyTransfers) {
  // The alignment is the smallest power of two above the mask: 0 gives 1, 0x3 gives 4, 0x5 gives
  // 8.
  EXPECT_EQ(alignment_for_mask(0), 1u);
  EXPECT_EQ(alignment_for_mask(0x3), 4u);
  EXPECT_EQ(alignment_for_mask(0x5), 8u);  // not a power of two less one: the next that covers it
  Misaligned m;
  // No copy is needed for a zero length, a null buffer or a zero mask; only a misaligned,
  // non-empty buffer under a nonzero mask needs one.
  EXPECT_FALSE(needs_bounce(m.data(), 0, kMask));
  EXPECT_FALSE(needs_bounce(nullptr, 8, kMask));
  EXPECT_FALSE(needs_bounce(m.data(), 8, 0));
  EXPECT_TRUE(needs_bounce(m.data(), 8, kMask));
}

}  // namespace
}  // namespace dactyl::link::platform
