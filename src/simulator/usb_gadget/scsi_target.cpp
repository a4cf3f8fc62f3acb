/*
 * Turns each Bulk-Only command block into an Execution. The LUN is checked first. The few standard
 * opcodes are answered here from fixed INQUIRY and sense data, and vendor blocks become a Request
 * for the card function. Each locally answered command records its outcome in sense_ through
 * failed() or passed_with(), and the vendor path resets it to no sense, so a REQUEST SENSE reports
 * the command before it.
 */
#include "simulator/usb_gadget/scsi_target.h"

#include <algorithm>
#include <stdexcept>

namespace dactyl::sim::usb {

namespace {

constexpr std::uint8_t kPeripheralCdrom = 0x05;
constexpr std::uint8_t kRemovableMedium = 0x80;
constexpr std::uint8_t kVersionScsi2 = 0x02;
constexpr std::uint8_t kResponseFormat2 = 0x02;
constexpr std::uint8_t kInquiryEvpd = 0x01;
constexpr std::uint8_t kSenseCurrentFixed = 0x70;

// Fills the whole field with spaces first, then copies at most `width` characters, so short text
// is left-aligned and space-padded: "KEST" in width 8 becomes "KEST" plus four spaces.
void put_padded(std::uint8_t* at, const std::string& text, std::size_t width) {
  std::fill(at, at + width, ' ');
  std::copy_n(text.begin(), std::min(text.size(), width), at);
}

// Byte 7 counts the bytes after it: 18 - 8 = 10.
std::vector<std::uint8_t> sense_data(const Sense& sense) {
  std::vector<std::uint8_t> data(kSenseLength, 0);
  data[0] = kSenseCurrentFixed;
  data[2] = sense.key;
  data[7] = kSenseLength - 8;  // additional sense length
  data[12] = sense.asc;
  data[13] = sense.ascq;
  return data;
}

}  // namespace

ScsiTarget::ScsiTarget(InquiryIdentity identity, Card card) : identity_(std::move(identity)), card_(std::move(card)) {
  // The limits match the INQUIRY fields at bytes 8, 16 and 32, so put_padded never needs to cut a
  // string.
  if (identity_.vendor.size() > 8 || identity_.product.size() > 16 || identity_.revision.size() > 4)
    throw std::invalid_argument("INQUIRY strings: vendor 8, product 16, revision 4 characters at most");
}

// Only LUN 0 vendor blocks with a host-to-device phase of nonzero length qualify, the same case
// that takes the ToDevice branch of vendor().
bool ScsiTarget::takes_data_out(const Cbw& cbw) {
  return cbw.cdb[0] == kOpVendor && cbw.lun == 0 && !cbw.data_in && cbw.length > 0;
}

std::array<std::uint8_t, kInquiryLength> ScsiTarget::inquiry_data() const {
  std::array<std::uint8_t, kInquiryLength> data{};
  data[0] = kPeripheralCdrom;
  data[1] = kRemovableMedium;
  data[2] = kVersionScsi2;
  data[3] = kResponseFormat2;
  // 36 - 5 = 31 bytes follow byte 4.
  data[4] = kInquiryLength - 5;  // additional length
  put_padded(&data[8], identity_.vendor, 8);
  put_padded(&data[16], identity_.product, 16);
  put_padded(&data[32], identity_.revision, 4);
  return data;
}

// Keeps the sense for the next REQUEST SENSE and returns an Execution with status Failed.
Execution ScsiTarget::failed(const Sense& sense) {
  sense_ = sense;
  Execution e;
  e.intent.status = CswStatus::Failed;
  return e;
}

// A successful local command clears any earlier sense and returns `data` for the host's data-in
// phase.
Execution ScsiTarget::passed_with(std::vector<std::uint8_t> data) {
  sense_ = kNoSense;
  Execution e;
  e.intent.data = DeviceIntent::Data::In;
  e.intent.in = std::move(data);
  return e;
}

Execution ScsiTarget::execute(const Cbw& cbw, std::vector<std::uint8_t> data_out) {
  const auto& cdb = cbw.cdb;
  // Checked before the opcode, so every command on another LUN fails with LUN not supported,
  // INQUIRY included.
  if (cbw.lun != 0) return failed(kLunNotSupported);
  switch (cdb[0]) {
    case kOpVendor: return vendor(cbw, std::move(data_out));
    case kOpRequestSense: {
      // Reports the sense of the last command and clears it.
      auto data = sense_data(sense_);
      // cdb[4] is the host's allocation length: 18 or more returns all 18 bytes, and 0 returns
      // none.
      data.resize(std::min<std::size_t>(data.size(), cdb[4]));
      return passed_with(std::move(data));
    }
    case kOpInquiry: {
      // Only the standard data; the reader keeps no vital product data pages.
      if ((cdb[1] & kInquiryEvpd) != 0 || cdb[2] != 0) return failed(kInvalidFieldInCdb);
      // Big-endian from bytes 3 and 4: 0x00 0x24 gives 36, the full data, and 0x00 0x05 gives only
      // the first 5 bytes.
      const std::size_t allocation = static_cast<std::size_t>(cdb[3]) << 8 | cdb[4];
      const auto full = inquiry_data();
      return passed_with({full.begin(), full.begin() + static_cast<std::ptrdiff_t>(std::min(allocation, full.size()))});
    }
    case kOpTestUnitReady:
    case kOpReadCapacity:
      // A CD-ROM-type device without a disc: not ready, no medium.
      return failed(kMediumNotPresent);
    default: return failed(kInvalidOpcode);
  }
}

Execution ScsiTarget::vendor(const Cbw& cbw, std::vector<std::uint8_t> data_out) {
  Request request;
  request.command = protocol::CommandBlock::from_bytes(cbw.cdb.data());
  // The host's time-out does not travel over USB; the request carries none.
  if (cbw.length > 0 && !cbw.data_in) {
    request.direction = Direction::ToDevice;
    request.length = cbw.length;
    request.data = std::move(data_out);
  } else {
    request.direction = Direction::FromDevice;
    request.length = cbw.length;
  }
  const Reply reply = card_(request);
  // Cleared whatever the card replies, even before an unplug or silent hangup.
  sense_ = kNoSense;
  Execution e;
  if (reply.hangup == Reply::Hangup::Unplug) {
    e.hangup = Execution::Hangup::Unplug;
    return e;
  }
  if (reply.silent) {
    e.hangup = Execution::Hangup::Silent;
    return e;
  }
  // The data phase follows the CBW's direction and length, not the reply.
  const bool host_in = cbw.length > 0 && cbw.data_in;
  e.intent.data = host_in          ? DeviceIntent::Data::In
                  : cbw.length > 0 ? DeviceIntent::Data::Out
                                   : DeviceIntent::Data::None;
  if (host_in) {
    e.intent.in = reply.data;
    // Reply data longer than the host asked for is cut to cbw.length; shorter data is sent as it
    // is.
    if (e.intent.in.size() > cbw.length) e.intent.in.resize(cbw.length);
  }
  if (reply.hangup == Reply::Hangup::MidFrame) {
    // A reader that breaks off while answering: half the data, then the
    // transfer fails.
    e.intent.in.resize(e.intent.in.size() / 2);
    e.intent.status = CswStatus::PhaseError;
  } else if (!reply.carried_out) {
    // The transfer could not be carried out: the host sees it fail.
    e.intent.in.clear();
    e.intent.status = CswStatus::PhaseError;
  }
  return e;
}

}  // namespace dactyl::sim::usb
