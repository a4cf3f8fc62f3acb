/*
 * Runs the SCSI target that fronts the card on the USB gadget, with vendor command blocks handed
 * to a real CardModel from the card harness. The tests check that INQUIRY describes a removable
 * CD-ROM reader and that standard drive commands fail with the sense of a drive without a disc,
 * reported once. They also check that vendor blocks pass through in both directions and that a
 * card refusal or injected fault becomes a phase error, a short reply or a hang-up. plan_reply is
 * called where the outcome on the bus, not just the target's intent, is under test.
 */
#include <gtest/gtest.h>

#include <string>

#include "card_harness.h"
#include "simulator/usb_gadget/scsi_target.h"

namespace dactyl::sim::usb {
namespace {

class ScsiTargetTest : public test::CardHarness {
 protected:
  // The callback reads card_ on each call, so after a test calls start() again the target talks to
  // the new card.
  ScsiTarget target{InquiryIdentity{}, [this](const Request& request) { return card_->handle(request); }};

  // Copies the given bytes to the front of the command block and sets cdb_length to their count;
  // the tag is always 7.
  static Cbw cdb(std::initializer_list<std::uint8_t> bytes, std::uint32_t length, bool data_in = true) {
    Cbw cbw;
    cbw.tag = 7;
    cbw.length = length;
    cbw.data_in = data_in;
    cbw.cdb_length = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), cbw.cdb.begin());
    return cbw;
  }
  // The card's block overwrites all sixteen bytes, so a vendor wrapper always carries cdb_length
  // 16, whatever cdb({}) set.
  static Cbw vendor(std::uint8_t code, std::uint8_t stage, std::uint32_t length, bool data_in = true,
                    test::Params params = {}) {
    Cbw cbw = cdb({}, length, data_in);
    cbw.cdb_length = 16;
    const auto block = test::command(code, stage, params);
    std::copy(block.data(), block.data() + 16, cbw.cdb.begin());
    return cbw;
  }
  // Asks for 18 bytes of fixed-format sense (0x70 in byte 0). The sense key sits in byte 2, and
  // the additional sense code and its qualifier in bytes 12 and 13.
  Sense sense_after_request() {
    auto e = target.execute(cdb({kOpRequestSense, 0, 0, 0, 18, 0}, 18));
    EXPECT_EQ(e.intent.status, CswStatus::Passed);
    EXPECT_EQ(e.intent.in.size(), 18u);
    EXPECT_EQ(e.intent.in.at(0), 0x70);
    return Sense{e.intent.in.at(2), e.intent.in.at(12), e.intent.in.at(13)};
  }
};

TEST_F(ScsiTargetTest, InquiryNamesACdromReaderWithItsStrings) {
  auto e = target.execute(cdb({kOpInquiry, 0, 0, 0, 36, 0}, 36));
  ASSERT_EQ(e.intent.status, CswStatus::Passed);
  const auto& d = e.intent.in;
  ASSERT_EQ(d.size(), 36u);
  EXPECT_EQ(d[0], 0x05);         // peripheral type: CD-ROM
  EXPECT_EQ(d[1] & 0x80, 0x80);  // removable
  EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 16), "KEST    ");
  EXPECT_EQ(std::string(d.begin() + 16, d.begin() + 32), "Finger Module   ");
  EXPECT_EQ(std::string(d.begin() + 32, d.begin() + 36), "1.00");
  // The allocation length cuts the data; the host's longer buffer gets a residue.
  auto cut = target.execute(cdb({kOpInquiry, 0, 0, 0, 5, 0}, 36));
  EXPECT_EQ(cut.intent.in.size(), 5u);
  // The host's wrapper asked for 36 bytes and received 5, so the residue is 36 − 5 = 31.
  EXPECT_EQ(plan_reply(cdb({kOpInquiry, 0, 0, 0, 5, 0}, 36), cut.intent).residue, 31u);
}

TEST_F(ScsiTargetTest, StandardCommandsAnswerAsADriveWithoutADisc) {
  struct Case {
    const char* what;
    Cbw cbw;
    Sense sense;
  };
  // Each row fails with no data. Its sense is then read twice: the first REQUEST SENSE returns it
  // and the second finds none, which shows that reading clears it.
  const Case cases[] = {
      {"test unit ready", cdb({kOpTestUnitReady, 0, 0, 0, 0, 0}, 0), kMediumNotPresent},
      {"read capacity", cdb({kOpReadCapacity, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8), kMediumNotPresent},
      {"mode sense (10)", cdb({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 128, 0}, 128), kInvalidOpcode},
      {"get event status", cdb({0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8), kInvalidOpcode},
      {"read (10)", cdb({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2048), kInvalidOpcode},
      {"vital product data", cdb({kOpInquiry, 1, 0x80, 0, 36, 0}, 36), kInvalidFieldInCdb},
  };
  for (const auto& c : cases) {
    auto e = target.execute(c.cbw);
    EXPECT_EQ(e.intent.status, CswStatus::Failed) << c.what;
    EXPECT_TRUE(e.intent.in.empty()) << c.what;
    EXPECT_EQ(sense_after_request(), c.sense) << c.what;
    EXPECT_EQ(sense_after_request(), kNoSense) << c.what << ": reported once";
  }
  // Even INQUIRY fails on LUN 1. target.sense() reads the pending sense directly, without a
  // REQUEST SENSE.
  Cbw other_lun = cdb({kOpInquiry, 0, 0, 0, 36, 0}, 36);
  other_lun.lun = 1;
  EXPECT_EQ(target.execute(other_lun).intent.status, CswStatus::Failed);
  EXPECT_EQ(target.sense(), kLunNotSupported);
}

TEST_F(ScsiTargetTest, VendorBlocksReachTheCardInBothDirections) {
  // The status reply echoes the code in byte 0 and OK in byte 1, and byte 2 is 160, matching the
  // harness's default 160-pixel card.
  auto size = target.execute(vendor(protocol::CMD_QUERY_SIZE, 0, 8));
  ASSERT_EQ(size.intent.status, CswStatus::Passed);
  ASSERT_EQ(size.intent.in.size(), 8u);
  EXPECT_EQ(size.intent.in[0], protocol::CMD_QUERY_SIZE);
  EXPECT_EQ(size.intent.in[1], protocol::CODE_OK);
  EXPECT_EQ(size.intent.in[2], 160);

  // A block of product information goes out, and reads back.
  std::vector<std::uint8_t> info(62, 0);
  info[0] = 0x78;
  info[1] = 0x56;
  // The host sends exactly the 62 bytes the card takes, which is why the residue below is zero.
  Cbw write = vendor(protocol::CMD_PRODUCT_INFO, 0, 62, false, {{3, 1}, {4, 62}});
  ASSERT_TRUE(ScsiTarget::takes_data_out(write));
  auto written = target.execute(write, info);
  EXPECT_EQ(written.intent.data, DeviceIntent::Data::Out);
  EXPECT_EQ(written.intent.status, CswStatus::Passed);
  EXPECT_EQ(plan_reply(write, written.intent).residue, 0u);
  // The read asks for 64 bytes, and the two bytes written at offsets 0 and 1 come back at offsets
  // 2 and 3.
  auto read = target.execute(vendor(protocol::CMD_PRODUCT_INFO, 0, 64, true, {{4, 62}}));
  ASSERT_EQ(read.intent.in.size(), 64u);
  EXPECT_EQ(read.intent.in[2], 0x78);
  EXPECT_EQ(read.intent.in[3], 0x56);
  // takes_data_out answers false for a standard WRITE (10), even though its wrapper runs host to
  // device.
  EXPECT_FALSE(ScsiTarget::takes_data_out(cdb({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2048, false)));
}

TEST_F(ScsiTargetTest, ARequestTheCardRefusesFailsTheTransfer) {
  // A status request of the wrong length: the card refuses, the host sees a phase error.
  auto e = target.execute(vendor(protocol::CMD_QUERY_SIZE, 0, 4));
  EXPECT_EQ(e.intent.status, CswStatus::PhaseError);
  EXPECT_TRUE(e.intent.in.empty());
  // With no data for a reading host, plan_reply stalls the IN pipe and keeps the phase error as
  // the status.
  const auto reply = plan_reply(vendor(protocol::CMD_QUERY_SIZE, 0, 4), e.intent);
  EXPECT_TRUE(reply.stall_in);
  EXPECT_EQ(reply.status, CswStatus::PhaseError);
}

TEST_F(ScsiTargetTest, InjectedFaultsShowOnTheBus) {
  // Faults for the same code are injected one after another, each checked on the very next
  // request. The last one differs from the rest: the transfer passes and the fault shows only as
  // CODE_ERROR inside the card's reply.
  card_->inject(Fault::no_reply(protocol::CMD_QUERY_SIZE));
  EXPECT_EQ(target.execute(vendor(protocol::CMD_QUERY_SIZE, 0, 8)).hangup, Execution::Hangup::Silent);
  card_->inject(Fault::unplug(protocol::CMD_QUERY_SIZE));
  EXPECT_EQ(target.execute(vendor(protocol::CMD_QUERY_SIZE, 0, 8)).hangup, Execution::Hangup::Unplug);
  card_->inject(Fault::cut(protocol::CMD_QUERY_SIZE));
  auto cut = target.execute(vendor(protocol::CMD_QUERY_SIZE, 0, 8));
  EXPECT_EQ(cut.intent.status, CswStatus::PhaseError);
  EXPECT_EQ(cut.intent.in.size(), 4u);
  card_->inject(Fault::failure(protocol::CMD_QUERY_SIZE));
  EXPECT_EQ(target.execute(vendor(protocol::CMD_QUERY_SIZE, 0, 8)).intent.status, CswStatus::PhaseError);
  card_->inject(Fault::answer(protocol::CMD_QUERY_SIZE, protocol::CODE_ERROR));
  auto answered = target.execute(vendor(protocol::CMD_QUERY_SIZE, 0, 8));
  EXPECT_EQ(answered.intent.status, CswStatus::Passed);
  EXPECT_EQ(answered.intent.in.at(1), protocol::CODE_ERROR);
}

}  // namespace
}  // namespace dactyl::sim::usb
