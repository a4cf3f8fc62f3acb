// The reader as a SCSI target behind the Bulk-Only Transport: a CD-ROM-type
// device (peripheral type 5) that holds no disc. It answers the few standard
// commands a host's drivers send to such a device, and hands every vendor
// command block (first byte 0xE0) to the card. Pure: no endpoint I/O.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "simulator/card/request_reply.h"
#include "simulator/usb_gadget/bot.h"

namespace dactyl::sim::usb {

// The INQUIRY strings; the host's interface path is built from them
// ("ven_kest&prod_finger_module&rev_1.00").
struct InquiryIdentity {
  std::string vendor = "KEST";            // 8 characters at most
  std::string product = "Finger Module";  // 16 at most
  std::string revision = "1.00";          // 4 at most
};

// Fixed-format sense: key, additional sense code and qualifier.
struct Sense {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  bool operator==(const Sense&) const = default;
};
inline constexpr Sense kNoSense{0x00, 0x00, 0x00};
inline constexpr Sense kMediumNotPresent{0x02, 0x3A, 0x00};
inline constexpr Sense kInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr Sense kInvalidFieldInCdb{0x05, 0x24, 0x00};
inline constexpr Sense kLunNotSupported{0x05, 0x25, 0x00};

inline constexpr std::uint8_t kOpTestUnitReady = 0x00;
inline constexpr std::uint8_t kOpRequestSense = 0x03;
inline constexpr std::uint8_t kOpInquiry = 0x12;
inline constexpr std::uint8_t kOpReadCapacity = 0x25;
inline constexpr std::uint8_t kOpVendor = 0xE0;

inline constexpr std::size_t kInquiryLength = 36;
inline constexpr std::size_t kSenseLength = 18;

// What the target does with one command.
struct Execution {
  // A reply the card chose not to give in the usual way.
  enum class Hangup : std::uint8_t {
    None,
    Silent,  // nothing at all: no data, no status (the host's time-out ends it)
    Unplug,  // the reader leaves the bus as the command arrives
  };
  DeviceIntent intent;
  Hangup hangup = Hangup::None;
};

class ScsiTarget {
 public:
  using Card = std::function<Reply(const Request&)>;
  ScsiTarget(InquiryIdentity identity, Card card);

  // Whether the host's data-out phase of this command is taken before it runs
  // (vendor commands that send data); any other data-out is refused with a stall.
  static bool takes_data_out(const Cbw& cbw);

  // Runs one command; `data_out` is what the host sent when takes_data_out().
  Execution execute(const Cbw& cbw, std::vector<std::uint8_t> data_out = {});

  // The sense a REQUEST SENSE would return now.
  const Sense& sense() const { return sense_; }
  // A bus reset: nothing of the last command is kept.
  void reset() { sense_ = kNoSense; }

  std::array<std::uint8_t, kInquiryLength> inquiry_data() const;

 private:
  Execution vendor(const Cbw& cbw, std::vector<std::uint8_t> data_out);
  Execution failed(const Sense& sense);
  Execution passed_with(std::vector<std::uint8_t> data);

  InquiryIdentity identity_;
  Card card_;
  Sense sense_ = kNoSense;
};

}  // namespace dactyl::sim::usb
