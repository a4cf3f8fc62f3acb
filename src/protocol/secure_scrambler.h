// The two scramblers of the secure vendor code exchange and their inverses,
// which the reader side uses. One byte seed and an 8-byte key each; the values
// come from the configuration (see SecureKeys).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dactyl::protocol {

inline constexpr std::size_t kSecureBlockSize = 32;
using SecureBlock = std::array<std::uint8_t, kSecureBlockSize>;

struct SecureKeys {
  std::uint8_t challenge_seed;
  std::uint8_t response_seed;
  std::array<std::uint8_t, 8> challenge_key;
  std::array<std::uint8_t, 8> response_key;
};

// The documented defaults, used when no key file is configured. The virtual
// reader uses the same values.
inline constexpr SecureKeys kDefaultSecureKeys{
    0x5A, 0xC3, {0x4B, 0x31, 0xE7, 0x09, 0x92, 0x6D, 0xA4, 0x3F}, {0x17, 0xD8, 0x62, 0xB5, 0x0E, 0x79, 0xC1, 0x8A}};

// Host side: received challenge → challenge block; modified block → response.
SecureBlock UnscrambleChallenge(const SecureBlock& received, const SecureKeys& keys);
SecureBlock ScrambleResponse(const SecureBlock& modified, const SecureKeys& keys);
// The same, written straight into the caller's (wiped) buffer, so no copy of
// the secret block is left in a temporary.
void UnscrambleChallenge(const SecureBlock& received, const SecureKeys& keys, SecureBlock& out);
void ScrambleResponse(const SecureBlock& modified, const SecureKeys& keys, SecureBlock& out);

// Reader side: the inverses.
SecureBlock ScrambleChallenge(const SecureBlock& plain, const SecureKeys& keys);
SecureBlock UnscrambleResponse(const SecureBlock& response, const SecureKeys& keys);

// Zeroes a work buffer in a way the compiler may not drop.
void secure_zero(void* data, std::size_t size);

}  // namespace dactyl::protocol
