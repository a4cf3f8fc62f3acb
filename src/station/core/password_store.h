// The settings password: a setting of the tool kept outside Config.dat, stored
// only as an Argon2id hash (libsodium's string format, interactive limits) in
// its own file in the tool's folder, readable by its owner only.
#pragma once

#include <string>

namespace dactyl::station {

// The password expected while no password file exists.
inline constexpr const char* kDefaultSettingsPassword = "mosk_vault";

class PasswordStore {
 public:
  // The store of `folder` (the tool's folder by default).
  explicit PasswordStore(std::string folder = std::string());

  static std::string FileName();  // "Password.hash"
  std::string FilePath() const;

  // True when `typed` (UTF-8) is the expected password: the one whose hash
  // the file holds, or the default when there is no file. A file that cannot
  // be read or holds no valid hash refuses every password and says why on
  // standard error.
  bool Verify(const std::string& typed) const;

  // Replaces the file with the hash of `password` (UTF-8, not empty),
  // atomically, owner-only. On failure the old file stays and `why` says why.
  bool Set(const std::string& password, std::string* why) const;

 private:
  std::string m_folder;
};

// Overwrites the bytes of `secret` with zeros (the length stays).
void WipeSecret(std::string& secret);
void WipeSecret(std::u16string& secret);

}  // namespace dactyl::station
