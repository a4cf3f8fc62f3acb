// The keys of the secure vendor code exchange: the documented defaults
// (kDefaultSecureKeys in secure_scrambler.h), or those of a key file named by
// the environment variable DACTYLLINK_SECURE_KEYS.
//
// Key file: plain text, one "name = hex" line per key, all four required,
// each exactly once; blank lines and lines starting with '#' are ignored.
//
//   # secure vendor code keys of the reader firmware
//   challenge_seed = 5A
//   response_seed  = C3
//   challenge_key  = 4B31E709926DA43F
//   response_key   = 17D862B50E79C18A
//
// Seeds are one byte (2 hex digits), keys eight bytes (16 hex digits, first
// byte first); either case. The lines above are the defaults. A file that
// cannot be read or is malformed is reported in the diagnostic log and the
// exchange fails: the defaults are never used in its place, since a reader
// configured with other keys would then be sent a wrong response.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/secure_scrambler.h"

namespace dactyl::link {

inline constexpr const char* kSecureKeysVariable = "DACTYLLINK_SECURE_KEYS";
inline constexpr std::size_t kMaxKeyFileBytes = 4096;

struct KeyFileResult {
  std::optional<SecureKeys> keys;
  std::string error;  // why the text was refused, when keys is empty
};

// Parses the text of a key file.
KeyFileResult ParseSecureKeys(std::string_view text);

// Fills `keys` with the keys in force for one exchange: the defaults when the
// variable is unset or empty, else the key file's. False (after one log line)
// when the file cannot be read or is malformed; `keys` is then unchanged.
bool LoadSecureKeys(SecureKeys& keys);

}  // namespace dactyl::link
