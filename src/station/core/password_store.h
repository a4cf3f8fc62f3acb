// The settings password: a setting of the tool kept outside Config.dat, stored
// only as an Argon2id hash (libsodium's string format, interactive limits) in
// its own file in the tool's folder, readable by its owner only.
#pragma once

#include <QByteArray>
#include <QString>

namespace dactyl::station {

// The password expected while no password file exists.
inline constexpr const char* kDefaultSettingsPassword = "mosk_vault";

class PasswordStore {
 public:
  // The store of `folder` (the tool's folder by default).
  explicit PasswordStore(QString folder = QString());

  static QString FileName();  // "Password.hash"
  QString FilePath() const;

  // True when `typed` (UTF-8) is the expected password: the one whose hash
  // the file holds, or the default when there is no file. A file that cannot
  // be read or holds no valid hash refuses every password and says why on
  // standard error.
  bool Verify(const QByteArray& typed) const;

  // Replaces the file with the hash of `password` (UTF-8, not empty),
  // atomically, owner-only. On failure the old file stays and `why` says why.
  bool Set(const QByteArray& password, QString* why) const;

 private:
  QString m_folder;
};

// Overwrites the bytes of `secret` with zeros (the length stays).
void WipeSecret(QByteArray& secret);
void WipeSecret(QString& secret);

}  // namespace dactyl::station
