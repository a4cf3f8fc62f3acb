/*
 * Checks the bulk-only transport layer of the USB gadget: command wrappers encode and parse back
 * field for field, malformed wrappers are refused, and a status wrapper lays out tag, residue and
 * status little-endian. It also checks that plan_reply settles each pairing of the host's expected
 * direction and length against what the device means to do. Wrappers come from one helper and
 * results are compared against table rows, so a failing row names itself through its text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "simulator/usb_gadget/bot.h"

namespace dactyl::sim::usb {
namespace {

// Fills only the fields these tests look at, with a tag whose four bytes all differ so a
// byte-order slip shows on parsing back. The opcode defaults to 0xE0 and the rest of the block
// keeps Cbw's defaults.
Cbw wrapper(std::uint32_t length, bool data_in, std::uint8_t opcode = 0xE0) {
  Cbw cbw;
  cbw.tag = 0x11223344;
  cbw.length = length;
  cbw.data_in = data_in;
  cbw.cdb_length = 16;
  cbw.cdb[0] = opcode;
  return cbw;
}

TEST(BotWrapper, ParsesWhatTheHostSends) {
  Cbw sent = wrapper(51200, true);
  sent.cdb[1] = 0x31;
  sent.cdb[2] = 1;
  const auto raw = encode_cbw(sent);
  EXPECT_EQ(raw[0], 'U');
  EXPECT_EQ(raw[3], 'C');
  auto parsed = parse_cbw(raw.data(), raw.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->tag, 0x11223344u);
  EXPECT_EQ(parsed->length, 51200u);
  EXPECT_TRUE(parsed->data_in);
  EXPECT_EQ(parsed->lun, 0);
  EXPECT_EQ(parsed->cdb_length, 16);
  EXPECT_EQ(parsed->cdb, sent.cdb);
}

TEST(BotWrapper, RefusesWrappersThatAreNotValidOrMeaningful) {
  // Each case spoils this valid wrapper in exactly one way, so a refusal can come only from that
  // change: byte 12 holds the flags, byte 13 the LUN and byte 14 the command block length.
  const auto good = encode_cbw(wrapper(8, true));
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto with = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> b(good.begin(), good.end());
    b[at] = value;
    return b;
  };
  std::vector<std::uint8_t> longer(good.begin(), good.end());
  longer.push_back(0);
  const std::vector<Case> cases = {
      {"one byte short", {good.begin(), good.end() - 1}},
      {"one byte long", longer},
      {"wrong signature", with(0, 'X')},
      {"reserved flag bits", with(12, 0x81)},
      {"LUN out of range", with(13, 0x10)},
      {"no command block", with(14, 0)},
      {"command block longer than 16", with(14, 17)},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_cbw(c.bytes.data(), c.bytes.size())) << c.what;
  // A null buffer is refused even when the length given is right.
  EXPECT_FALSE(parse_cbw(nullptr, 31));
}

TEST(BotStatus, CarriesTagResidueAndStatus) {
  // Tag 0xA1B2C3D4 must come out as D4 C3 B2 A1, residue 0x0102 as 02 01 00 00, and PhaseError as
  // the final byte 2.
  const auto csw = encode_csw(0xA1B2C3D4, 0x0102, CswStatus::PhaseError);
  const std::array<std::uint8_t, 13> expected = {'U', 'S', 'B', 'S', 0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x01, 0, 0, 2};
  EXPECT_EQ(csw, expected);
}

// The host's expectation against the device's intent, as the transport's
// thirteen cases settle them.
TEST(BotReplyPlan, SettlesEveryPairOfExpectations) {
  using D = DeviceIntent::Data;
  struct Case {
    const char* what;
    std::uint32_t host_length;
    bool host_in;
    D device;
    std::size_t device_bytes;
    CswStatus device_status;
    // expected
    std::size_t sent;
    bool stall_in, stall_out;
    std::uint32_t residue;
    CswStatus status;
  };
  // Each row gives the host's length and direction, the device's intent, then the expected bytes
  // sent, stalls, residue and status. For example, in the short-read row the host asks 100 and the
  // device has 18, so 18 go out, the IN pipe stalls and the residue is 100 − 18 = 82.
  const Case cases[] = {
      {"no data either side", 0, false, D::None, 0, CswStatus::Failed, 0, false, false, 0, CswStatus::Failed},
      {"device wants to send, host expects nothing", 0, false, D::In, 8, CswStatus::Passed, 0, false, false, 0,
       CswStatus::PhaseError},
      {"device wants data, host sends nothing", 0, false, D::Out, 0, CswStatus::Passed, 0, false, false, 0,
       CswStatus::PhaseError},
      {"exactly what the host reads", 36, true, D::In, 36, CswStatus::Passed, 36, false, false, 0, CswStatus::Passed},
      {"less than the host reads: short, then stall", 100, true, D::In, 18, CswStatus::Passed, 18, true, false, 82,
       CswStatus::Passed},
      {"nothing for a reading host: stall", 8, true, D::None, 0, CswStatus::Failed, 0, true, false, 8,
       CswStatus::Failed},
      {"more than the host reads: cut, phase error", 4, true, D::In, 8, CswStatus::Passed, 4, false, false, 0,
       CswStatus::PhaseError},
      {"host reads, device wants data", 8, true, D::Out, 0, CswStatus::Passed, 0, true, false, 8,
       CswStatus::PhaseError},
      {"host sends, device takes it", 10, false, D::Out, 0, CswStatus::Passed, 0, false, false, 0, CswStatus::Passed},
      {"host sends, device wants none: stall out", 10, false, D::None, 0, CswStatus::Failed, 0, false, true, 10,
       CswStatus::Failed},
      {"host sends, device wants to send", 10, false, D::In, 8, CswStatus::Passed, 0, false, true, 10,
       CswStatus::PhaseError},
      {"a failed transfer of a reading host", 8, true, D::In, 0, CswStatus::PhaseError, 0, true, false, 8,
       CswStatus::PhaseError},
  };
  for (const auto& c : cases) {
    DeviceIntent intent;
    intent.data = c.device;
    // Only the payload's size matters to the plan; 0x5A merely fills it.
    intent.in.assign(c.device_bytes, 0x5A);
    intent.status = c.device_status;
    // The wrapper carries just the host's length and direction, and the device side comes wholly
    // from intent, so each row tests plan_reply on its own.
    const auto reply = plan_reply(wrapper(c.host_length, c.host_in), intent);
    EXPECT_EQ(reply.send.size(), c.sent) << c.what;
    EXPECT_EQ(reply.stall_in, c.stall_in) << c.what;
    EXPECT_EQ(reply.stall_out, c.stall_out) << c.what;
    EXPECT_EQ(reply.residue, c.residue) << c.what;
    EXPECT_EQ(reply.status, c.status) << c.what;
  }
}

}  // namespace
}  // namespace dactyl::sim::usb
