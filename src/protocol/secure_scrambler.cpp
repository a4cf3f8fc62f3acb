/*
 * Implements the chained XOR scramblers of the secure vendor code exchange. Byte 0 mixes in only
 * the seed. Every later byte mixes its input byte, key byte i % 8 and the previous byte of the
 * scrambled side. Each inverse chains on that same scrambled side, which is how it undoes its
 * partner.
 */
#include "protocol/secure_scrambler.h"

namespace dactyl::protocol {

void UnscrambleChallenge(const SecureBlock& c, const SecureKeys& keys, SecureBlock& p) {
  p[0] = c[0] ^ keys.challenge_seed;
  // Reads c[i - 1] after p[i - 1] has been written, so `p` must be a buffer separate from `c`.
  for (std::size_t i = 1; i < kSecureBlockSize; ++i) p[i] = c[i] ^ c[i - 1] ^ keys.challenge_key[i % 8];
}

void ScrambleResponse(const SecureBlock& q, const SecureKeys& keys, SecureBlock& r) {
  r[0] = q[0] ^ keys.response_seed;
  // The key repeats every 8 bytes: byte 9 uses response_key[1], as byte 1 does.
  for (std::size_t i = 1; i < kSecureBlockSize; ++i) r[i] = r[i - 1] ^ keys.response_key[i % 8] ^ q[i];
}

SecureBlock UnscrambleChallenge(const SecureBlock& c, const SecureKeys& keys) {
  SecureBlock p{};
  UnscrambleChallenge(c, keys, p);
  return p;
}

SecureBlock ScrambleResponse(const SecureBlock& q, const SecureKeys& keys) {
  SecureBlock r{};
  ScrambleResponse(q, keys, r);
  return r;
}

SecureBlock ScrambleChallenge(const SecureBlock& p, const SecureKeys& keys) {
  SecureBlock c{};
  c[0] = p[0] ^ keys.challenge_seed;
  for (std::size_t i = 1; i < kSecureBlockSize; ++i) c[i] = p[i] ^ c[i - 1] ^ keys.challenge_key[i % 8];
  return c;
}

SecureBlock UnscrambleResponse(const SecureBlock& r, const SecureKeys& keys) {
  SecureBlock q{};
  q[0] = r[0] ^ keys.response_seed;
  // Chaining on the received r, not on the recovered q, is what inverts ScrambleResponse byte for
  // byte.
  for (std::size_t i = 1; i < kSecureBlockSize; ++i) q[i] = r[i] ^ r[i - 1] ^ keys.response_key[i % 8];
  return q;
}

void secure_zero(void* data, std::size_t size) {
  // Writing through a volatile pointer makes every store observable, so the wipe cannot be dropped
  // as a dead store.
  volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(data);
  while (size-- > 0) *p++ = 0;
}

}  // namespace dactyl::protocol
