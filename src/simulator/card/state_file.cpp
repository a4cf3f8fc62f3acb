/*
 * Serialises StoredState as magic, version, payload length, payload and a CRC of the payload, with
 * every integer little-endian. Writer only appends. Reader checks each read against the bytes left
 * and latches the first failure, so the decoder can read a run of fields and test ok once.
 * decode_state checks the header, length and checksum before decode_payload checks each field's
 * range and requires the payload to be used up exactly. encode_payload and decode_payload must
 * list the fields in the same order.
 */
#include "simulator/card/state_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "simulator/card/os_files.h"

namespace dactyl::sim {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic{'D', 'S', 'I', 'M', 'C', 'A', 'R', 'D'};
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kMaxTemplateBytes = 1u << 20;
constexpr std::uint32_t kMaxTemplatesPerSlot = 16;
// The largest payload a valid state can have, counted in the order encode_payload writes it. It
// covers the issued flag, vendor code and product info, then the flash length and flash, then the
// vcb, dac and base_dac bytes. It then adds the register count plus three bytes for each possible
// register, and for each slot a count plus up to 16 templates, each a length and at most 1 MiB.
constexpr std::uint64_t kMaxPayloadBytes =
    1 + 8 + kProductInfoSize + 4 + kFlashSize + 3 + 4 + kRegisterBanks * 256u * 3u +
    std::uint64_t{kSlotCount} * (4 + kMaxTemplatesPerSlot * (4 + std::uint64_t{kMaxTemplateBytes}));

class Writer {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v) { u8(static_cast<std::uint8_t>(v)), u8(static_cast<std::uint8_t>(v >> 8)); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void raw(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Every read checks the remaining length; the first short read latches a failure.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool at_end() const { return at_ == bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - at_; }
  std::uint8_t u8() { return take(1) ? bytes_[at_ - 1] : 0; }
  std::uint16_t u16() {
    if (!take(2)) return 0;
    return static_cast<std::uint16_t>(bytes_[at_ - 2] | bytes_[at_ - 1] << 8);
  }
  std::uint32_t u32() {
    if (!take(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(bytes_[at_ - 4 + i]) << (8 * i);
    return v;
  }
  std::span<const std::uint8_t> raw(std::size_t n) {
    if (!take(n)) return {};
    return bytes_.subspan(at_ - n, n);
  }

 private:
  bool take(std::size_t n) {
    // Assigning false to ok_ and returning it latches the failure: after that every read fails and
    // yields 0 or an empty span, even when bytes remain.
    if (!ok_ || remaining() < n) return ok_ = false;
    at_ += n;
    return true;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

std::vector<std::uint8_t> encode_payload(const StoredState& s) {
  Writer w;
  w.u8(s.issued ? 1 : 0);
  w.raw(s.vendor_code);
  w.raw(s.product_info);
  w.u32(static_cast<std::uint32_t>(s.flash.size()));
  w.raw(s.flash);
  w.u8(s.vcb);
  w.u8(s.dac);
  w.u8(s.base_dac);
  w.u32(static_cast<std::uint32_t>(s.register_defaults.size()));
  // A std::map iterates in ascending key order, so equal states always encode to the same bytes.
  for (const auto& [key, value] : s.register_defaults) w.u16(key), w.u8(value);
  for (const auto& slot : s.slots) {
    w.u32(static_cast<std::uint32_t>(slot.size()));
    for (const auto& t : slot) {
      w.u32(static_cast<std::uint32_t>(t.size()));
      w.raw(t);
    }
  }
  return std::move(w.bytes());
}

std::optional<StoredState> decode_payload(Reader& r, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<StoredState> {
    if (error) *error = why;
    return std::nullopt;
  };
  StoredState s;
  const auto issued = r.u8();
  // A short read returns 0 here and passes this check; the ok test at the end reports it.
  if (issued > 1) return fail("the issued flag is neither 0 nor 1");
  s.issued = issued == 1;
  auto code = r.raw(s.vendor_code.size());
  std::copy(code.begin(), code.end(), s.vendor_code.begin());
  auto info = r.raw(s.product_info.size());
  std::copy(info.begin(), info.end(), s.product_info.begin());
  if (r.u32() != kFlashSize) return fail("the flash block has the wrong size");
  auto flash = r.raw(kFlashSize);
  s.flash.assign(flash.begin(), flash.end());
  s.vcb = r.u8();
  s.dac = r.u8();
  s.base_dac = r.u8();
  const auto registers = r.u32();
  // Bounding the count first caps the loop at 1024 entries for 4 banks.
  if (registers > kRegisterBanks * 256u) return fail("too many register defaults");
  for (std::uint32_t i = 0; i < registers && r.ok(); ++i) {
    const auto key = r.u16();
    const auto value = r.u8();
    // The bank is the key's high byte. A later duplicate key overwrites the earlier value.
    if ((key >> 8) >= kRegisterBanks) return fail("a register default names a bank that does not exist");
    s.register_defaults[key] = value;
  }
  for (auto& slot : s.slots) {
    const auto count = r.u32();
    if (count > kMaxTemplatesPerSlot) return fail("a finger slot holds more templates than any card can");
    for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
      const auto size = r.u32();
      // Zero-length templates are rejected as well as oversized ones.
      if (size == 0 || size > kMaxTemplateBytes) return fail("a template has an impossible size");
      auto t = r.raw(size);
      slot.emplace_back(t.begin(), t.end());
    }
  }
  // Both checks are needed: ok catches a read past the end, and at_end catches bytes that no field
  // claimed.
  if (!r.ok()) return fail("the state ends early");
  if (!r.at_end()) return fail("the state has trailing bytes");
  return s;
}

}  // namespace

std::uint32_t state_checksum(std::span<const std::uint8_t> payload) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (auto b : payload) {
    crc ^= b;
    // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // xored in only for odd values, without a branch.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// 8 magic bytes, 4 for the version, 4 for the payload length, the payload, then 4 for the
// checksum.
const std::uint64_t kMaxStateFileBytes = sizeof kMagic + 4 + 4 + kMaxPayloadBytes + 4;

std::vector<std::uint8_t> encode_state(const StoredState& state) {
  const auto payload = encode_payload(state);
  Writer w;
  w.raw(kMagic);
  w.u32(kVersion);
  w.u32(static_cast<std::uint32_t>(payload.size()));
  w.raw(payload);
  w.u32(state_checksum(payload));
  return std::move(w.bytes());
}

std::optional<StoredState> decode_state(std::span<const std::uint8_t> bytes, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<StoredState> {
    if (error) *error = why;
    return std::nullopt;
  };
  Reader r(bytes);
  auto magic = r.raw(kMagic.size());
  if (!r.ok() || !std::equal(magic.begin(), magic.end(), kMagic.begin())) return fail("not a virtual card state file");
  if (r.u32() != kVersion) return fail("unsupported state file version");
  const auto size = r.u32();
  // What remains must be exactly the stated payload plus the 4 checksum bytes, so truncated or
  // padded files are rejected before any checksum is computed.
  if (!r.ok() || r.remaining() != std::size_t{size} + 4) return fail("the state file is truncated or padded");
  auto payload = r.raw(size);
  if (r.u32() != state_checksum(payload)) return fail("the state file's checksum does not match");
  // A separate Reader over the payload makes its at_end check mean the end of the payload, not the
  // end of the file.
  Reader body(payload);
  return decode_payload(body, error);
}

LoadedState load_state_file(const std::filesystem::path& file) {
  LoadedState loaded;
  auto read = read_state_bytes(file, kMaxStateFileBytes);
  // A missing file leaves the default LoadedState: outcome Missing, with a fresh card.
  if (read.outcome == StateBytes::Outcome::Missing) return loaded;
  if (read.outcome == StateBytes::Outcome::Unusable) {
    loaded.outcome = LoadedState::Outcome::Unusable;
    loaded.error = std::move(read.error);
    return loaded;
  }
  const auto& bytes = read.bytes;
  std::string why;
  if (auto state = decode_state(bytes, &why)) {
    loaded.outcome = LoadedState::Outcome::Loaded;
    loaded.state = std::move(*state);
  } else {
    loaded.outcome = LoadedState::Outcome::Corrupt;
    loaded.error = file.string() + ": " + why;
  }
  return loaded;
}

bool save_state_file(const std::filesystem::path& file, const StoredState& state, std::string* error) {
  // replace_state_bytes returns an error message on failure and nothing on success.
  auto failed = replace_state_bytes(file, encode_state(state));
  if (failed && error) *error = std::move(*failed);
  return !failed;
}

}  // namespace dactyl::sim
