/*
 * Checks the byte layout of three wire structures. The first is the 16-byte command block with its
 * opcode, stage and parameter bytes. The second is the 8-byte status reply, read as echo, status
 * and result bytes. The third is the pass-through request, which wraps a command block and a data
 * buffer behind a header whose field offsets come from one of two layouts.
 */
#include <gtest/gtest.h>

#include "protocol/frames.h"
#include "platform/pass_through_request.h"

namespace dactyl::link {

using protocol::CMD_QUERY_ENROLL_AMOUNT, protocol::CMD_QUERY_SIZE, protocol::CODE_OK, protocol::CommandBlock,
    protocol::StatusBlock;

namespace {

TEST(CommandBlock, StartsWithVendorOpcodeAndZeroParameters) {
  CommandBlock block(CMD_QUERY_ENROLL_AMOUNT, 0);
  // Index 3 holds the parameter, so the block reads opcode 0xE0, command 0x13, stage 0, parameter
  // 4, then twelve zeros.
  block.set(3, 4);
  const std::array<std::uint8_t, 16> expected{0xE0, 0x13, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(block.bytes(), expected);
  // The block that with_stage returns carries the stage in byte 2.
  EXPECT_EQ(block.with_stage(1)[2], 1);
  // set_u16 stores little-endian, so 0x003E becomes 0x3E at index 4 and 0x00 at index 5.
  block.set_u16(4, 0x003E);
  EXPECT_EQ(block[4], 0x3E);
  EXPECT_EQ(block[5], 0x00);
}

TEST(StatusBlock, ParsesEchoStatusAndResultBytes) {
  const std::uint8_t raw[8] = {0x34, 1, 160, 120, 2, 0, 0, 9};
  // Byte 0 is the echoed command code and byte 1 the status. byte(i) reads any position, and
  // serialize gives the same eight bytes back.
  auto block = StatusBlock::parse(raw);
  EXPECT_EQ(block.echo, 0x34);
  EXPECT_EQ(block.status, CODE_OK);
  EXPECT_EQ(block.byte(2), 160);
  EXPECT_EQ(block.byte(4), 2);
  EXPECT_EQ(block.byte(7), 9);
  EXPECT_EQ(block.serialize()[3], 120);
}

// Little-endian read. p[3] is widened before the 24-bit shift so that a top byte of 0x80 or more
// does not overflow the promoted int.
std::uint32_t read32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// The field values every request carries, for both the classic 32-bit layout
// and the wider 64-bit one.
TEST(PassThroughRequest, HeaderCarriesTheFixedValues) {
  const auto& l = PassThroughRequest::kLayout;
  std::uint8_t buffer[8];
  CommandBlock command(CMD_QUERY_SIZE, 0);
  PassThroughRequest request(command, Direction::FromDevice, buffer, 8, 3);
  const std::uint8_t* raw = request.data();

  // The 16-bit length field holds header_size, and the data-in byte is 1 for
  // Direction::FromDevice.
  EXPECT_EQ(raw[l.off_length] | raw[l.off_length + 1] << 8, static_cast<int>(l.header_size));
  EXPECT_EQ(raw[l.off_scsi_status], 0);
  EXPECT_EQ(raw[l.off_path_id], 0);
  EXPECT_EQ(raw[l.off_target_id], 1);
  EXPECT_EQ(raw[l.off_lun], 0);
  EXPECT_EQ(raw[l.off_cdb_length], 16);
  EXPECT_EQ(raw[l.off_sense_length], 24);
  EXPECT_EQ(raw[l.off_data_in], 1);
  // Transfer length and timeout come from the constructor's 8 and 3.
  EXPECT_EQ(read32(raw + l.off_transfer_length), 8u);
  EXPECT_EQ(read32(raw + l.off_timeout), 3u);
  EXPECT_EQ(read32(raw + l.off_sense_offset), l.sense_offset);
  EXPECT_EQ(raw[l.off_cdb], 0xE0);
  EXPECT_EQ(raw[l.off_cdb + 1], 0x34);
  for (std::size_t i = l.sense_offset; i < l.total_size; ++i) EXPECT_EQ(raw[i], 0) << i;

  EXPECT_EQ(request.buffer(), buffer);
  EXPECT_EQ(request.command(), command);
  EXPECT_EQ(request.direction(), Direction::FromDevice);
}

TEST(PassThroughRequest, LayoutsKeepTheSenseAreaBehindTheHeader) {
  // The 32-bit sense area starts at 48 of 80 bytes. The 64-bit one directly follows the 56-byte
  // header, with the data-buffer field 8-aligned and the sense-offset field placed after its 8
  // bytes.
  EXPECT_EQ(kLayout32.total_size, 80u);
  EXPECT_EQ(kLayout32.sense_offset, 48u);
  EXPECT_EQ(kLayout64.header_size, 56u);
  EXPECT_EQ(kLayout64.sense_offset, kLayout64.header_size);
  EXPECT_EQ(kLayout64.off_data_buffer % 8, 0u);
  EXPECT_GE(kLayout64.off_sense_offset, kLayout64.off_data_buffer + 8);
}

}  // namespace
}  // namespace dactyl::link
