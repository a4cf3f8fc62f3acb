// Vendor code (16-bit and 8-byte forms), the secure vendor code exchange, the
// CT module query, and the product-information and flash block transfers.
#include <algorithm>
#include <random>

#include "simulator/card/routes.h"

namespace dactyl::sim {

using protocol::CMD_CHECK_CT_MODULE, protocol::CMD_CONFIRM_SECURE_VENDOR_CODE, protocol::CMD_FLASH_OPERATION,
    protocol::CMD_GET_SECURE_VENDOR_CODE, protocol::CMD_PRODUCT_INFO, protocol::CMD_VENDOR_CODE, protocol::CODE_OK,
    protocol::CODE_UNKNOWN_CMD, protocol::ScrambleChallenge, protocol::SecureBlock, protocol::UnscrambleChallenge,
    protocol::UnscrambleResponse, protocol::kDefaultSecureKeys, protocol::kSecureBlockSize, protocol::kTimeout3;

namespace {

constexpr std::uint8_t kReadShort = 0x00, kWriteShort = 0x01, kReadLong = 0x80, kWriteLong = 0x81;
constexpr std::size_t kCodeAt = 8;  // where the host writes the code into the challenge block

Reply vendor_code(Card& card, const Request& r) {
  auto& code = card.stored.vendor_code;
  switch (r.byte(3)) {
    case kReadShort: return ok_reply(r.code(), {code[0], code[1]});
    case kWriteShort:
      // Byte 6 (the caller's extra byte) carries nothing the card keeps.
      code[0] = r.byte(4);
      code[1] = r.byte(5);
      card.stored_changed();
      return ok_reply(r.code());
    case kReadLong: {
      std::vector<std::uint8_t> out{r.code(), CODE_OK};
      out.insert(out.end(), code.begin(), code.end());
      return data_reply(std::move(out));
    }
    case kWriteLong:
      for (std::size_t i = 0; i < code.size(); ++i) code[i] = r.byte(4 + i);
      card.stored_changed();
      return ok_reply(r.code());
    default: return status_reply(r.code(), CODE_UNKNOWN_CMD);
  }
}

std::mt19937_64& challenge_random() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return random;
}

// Byte 3 = 32: bytes 2..33 carry the 32 scrambled challenge bytes. Byte 3 = 8
// (the short form): bytes 1..8 carry the first 8; the rest of the scrambled
// challenge, and its eighth byte, are zero, so a host that reads one byte too
// few still holds the whole challenge.
Reply secure_challenge(Card& card, const Request& r) {
  const auto asked = r.byte(3);
  if (asked != 32 && asked != 8) return error_reply(r.code());
  SecureBlock scrambled{};
  auto& random = challenge_random();
  const std::size_t random_bytes = asked == 32 ? scrambled.size() : 7;
  for (std::size_t i = 0; i < random_bytes; ++i) scrambled[i] = static_cast<std::uint8_t>(random());
  if (asked == 32) {
    // The code bytes of the plain block must differ from the code, so an
    // untouched block never passes for an answer.
    auto plain = UnscrambleChallenge(scrambled, kDefaultSecureKeys);
    for (std::size_t i = 0; i < card.stored.vendor_code.size(); ++i)
      if (plain[kCodeAt + i] == card.stored.vendor_code[i]) plain[kCodeAt + i] ^= 0xA5;
    scrambled = ScrambleChallenge(plain, kDefaultSecureKeys);
  }
  card.challenge = UnscrambleChallenge(scrambled, kDefaultSecureKeys);
  card.response_accepted.reset();
  std::vector<std::uint8_t> out{r.code()};
  if (asked == 32) out.push_back(CODE_OK);
  out.insert(out.end(), scrambled.begin(), scrambled.begin() + (asked == 32 ? 32 : 8));
  return data_reply(std::move(out));
}

// The response must be the challenge block with a prefix of the vendor code
// (at least its two bytes of the 16-bit form) written from byte 8 on, and
// nothing else changed. One response per challenge.
Reply secure_response(Card& card, const Request& r) {
  if (r.data.size() != kSecureBlockSize || !card.challenge) return failed_reply();
  SecureBlock response{};
  std::copy(r.data.begin(), r.data.end(), response.begin());
  const auto answer = UnscrambleResponse(response, kDefaultSecureKeys);
  const auto& plain = *card.challenge;
  const auto& code = card.stored.vendor_code;
  std::size_t prefix = 0;
  while (prefix < code.size() && answer[kCodeAt + prefix] == code[prefix]) ++prefix;
  bool accepted = prefix >= 2;
  for (std::size_t i = 0; i < kSecureBlockSize && accepted; ++i) {
    const bool in_code = i >= kCodeAt && i < kCodeAt + prefix;
    if (!in_code && answer[i] != plain[i]) accepted = false;
  }
  card.response_accepted = accepted;
  card.challenge.reset();
  return accepted_reply();
}

Reply secure_verdict(Card& card, const Request& r) {
  const bool accepted = card.response_accepted.value_or(false);
  card.response_accepted.reset();
  return accepted ? ok_reply(r.code()) : error_reply(r.code());
}

Reply ct_module(Card&, const Request& r) { return ok_reply(r.code(), {1}); }

// Block transfers: stage 0 reads (data in, N + 2 bytes: echo, status, data)
// when byte 3 is 0, and takes a write (data out, N bytes) otherwise; stage 1
// reports whether the last write was taken.
std::span<std::uint8_t> block_of(Card& card, std::uint8_t code) {
  if (code == CMD_PRODUCT_INFO) return card.stored.product_info;
  return card.stored.flash;
}

Reply block_transfer(Card& card, const Request& r) {
  auto block = block_of(card, r.code());
  const std::size_t n = r.u16(4);
  const bool write = r.byte(3) != 0;
  if (write != (r.direction == Direction::ToDevice)) return failed_reply();
  if (!write) {
    if (n > block.size()) return error_reply(r.code());
    std::vector<std::uint8_t> out{r.code(), CODE_OK};
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    return data_reply(std::move(out));
  }
  const bool taken = r.byte(3) == 1 && n == r.data.size() && n <= block.size();
  card.block_write_ok[r.code()] = taken;
  if (taken) {
    std::copy(r.data.begin(), r.data.end(), block.begin());
    card.stored_changed();
  }
  return accepted_reply();
}

Reply block_write_status(Card& card, const Request& r) {
  auto it = card.block_write_ok.find(r.code());
  const bool taken = it != card.block_write_ok.end() && it->second;
  card.block_write_ok.erase(r.code());
  return taken ? ok_reply(r.code()) : error_reply(r.code());
}

}  // namespace

std::vector<Route> vendor_routes() {
  return {
      // Operation, then up to 8 code bytes; 8 bytes in for the 16-bit form, 10 for the 8-byte form.
      {CMD_VENDOR_CODE, 0, Accepts::In, vendor_code,
       transfer(exactly(8, 10), seconds(kTimeout3)).takes({3, 4, 5, 6, 7, 8, 9, 10, 11}).maintenance()},
      {CMD_GET_SECURE_VENDOR_CODE, 0, Accepts::In, secure_challenge,
       transfer(challenge(), seconds(kTimeout3)).fixed3(32, 8)},
      {CMD_CONFIRM_SECURE_VENDOR_CODE, 0, Accepts::Out, secure_response,
       transfer(exactly(kSecureBlockSize), seconds(kTimeout3))},
      {CMD_CONFIRM_SECURE_VENDOR_CODE, 1, Accepts::In, secure_verdict, status_request(seconds(kTimeout3))},
      {CMD_CHECK_CT_MODULE, 0, Accepts::In, ct_module, status_request(seconds(kTimeout3)).fixed3(8).maintenance()},
      // Operation and length N; the write's status request repeats the write's block.
      {CMD_PRODUCT_INFO, 0, Accepts::Both, block_transfer, transfer(block(), seconds(kTimeout3)).takes({3, 4, 5})},
      {CMD_PRODUCT_INFO, 1, Accepts::In, block_write_status, status_request(seconds(kTimeout3)).takes({3, 4, 5})},
      {CMD_FLASH_OPERATION, 0, Accepts::Both, block_transfer, transfer(block(), seconds(kTimeout3)).takes({3, 4, 5})},
      {CMD_FLASH_OPERATION, 1, Accepts::In, block_write_status, status_request(seconds(kTimeout3)).takes({3, 4, 5})},
  };
}

}  // namespace dactyl::sim
