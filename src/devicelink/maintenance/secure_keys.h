// The keys of the secure vendor code exchange: the documented defaults
// (kDefaultSecureKeys in secure_scrambler.h), or those of a key file named by
// the environment variable DACTYLLINK_SECURE_KEYS.
//
// The key file's format is in docs/secure-keys.md (installed with the package).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/secure_scrambler.h"

namespace dactyl::link {

inline constexpr const char* kSecureKeysVariable = "DACTYLLINK_SECURE_KEYS";
inline constexpr std::size_t kMaxKeyFileBytes = 4096;

struct KeyFileResult {
  std::optional<protocol::SecureKeys> keys;
  std::string error;  // why the text was refused, when keys is empty
};

// Parses the text of a key file.
KeyFileResult ParseSecureKeys(std::string_view text);

// Fills `keys` with the keys in force for one exchange: the defaults when the
// variable is unset or empty, else the key file's. False (after one log line)
// when the file cannot be read or is malformed; `keys` is then unchanged.
bool LoadSecureKeys(protocol::SecureKeys& keys);

}  // namespace dactyl::link
