#include "station/core/password_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "station/core/station_paths.h"

namespace dactyl::station {

namespace {

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// A hash string of `password`, or empty when hashing failed (out of memory).
std::string HashOf(const QByteArray& password) {
  char hash[crypto_pwhash_STRBYTES] = {};
  if (crypto_pwhash_str_alg(hash, password.constData(), static_cast<unsigned long long>(password.size()),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return {};
  }
  return std::string(hash);
}

// The default password's hash, made once per run: the clear text is never
// compared directly and never reaches a file.
const std::string& DefaultHash() {
  static const std::string hash = [] {
    QByteArray clear(kDefaultSettingsPassword);
    std::string made = HashOf(clear);
    WipeSecret(clear);
    return made;
  }();
  return hash;
}

bool IsValidHash(const QByteArray& text) {
  if (text.isEmpty() || text.size() >= crypto_pwhash_STRBYTES) return false;
  if (!text.startsWith(crypto_pwhash_argon2id_STRPREFIX)) return false;
  if (text.contains('\0')) return false;
  // -1: not a hash string libsodium can read.
  return crypto_pwhash_str_needs_rehash(text.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

bool Matches(const std::string& hash, const QByteArray& typed) {
  return !hash.empty() &&
         crypto_pwhash_str_verify(hash.c_str(), typed.constData(), static_cast<unsigned long long>(typed.size())) == 0;
}

}  // namespace

void WipeSecret(QByteArray& secret) {
  if (!secret.isEmpty()) sodium_memzero(secret.data(), static_cast<std::size_t>(secret.size()));
}

void WipeSecret(QString& secret) {
  if (!secret.isEmpty()) sodium_memzero(secret.data(), static_cast<std::size_t>(secret.size()) * sizeof(QChar));
}

PasswordStore::PasswordStore(QString folder) : m_folder(std::move(folder)) {}

QString PasswordStore::FileName() { return QStringLiteral("Password.hash"); }

QString PasswordStore::FilePath() const {
  return QDir(m_folder.isEmpty() ? StationFolder() : m_folder).filePath(FileName());
}

bool PasswordStore::Verify(const QByteArray& typed) const {
  if (!SodiumReady()) {
    std::fprintf(stderr, "DactylStation: the password cannot be checked: libsodium did not start\n");
    return false;
  }
  const QString path = FilePath();
  QFile file(path);
  if (!file.exists()) return Matches(DefaultHash(), typed);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "DactylStation: the password file %s cannot be read (%s): every password is refused\n",
                 qUtf8Printable(path), qUtf8Printable(file.errorString()));
    return false;
  }
  QByteArray stored = file.read(crypto_pwhash_STRBYTES + 2);
  if (stored.endsWith('\n')) stored.chop(1);
  if (stored.endsWith('\r')) stored.chop(1);
  if (!IsValidHash(stored)) {
    std::fprintf(stderr,
                 "DactylStation: the password file %s holds no valid password hash: every password is refused "
                 "(set a new password with dactylstation --set-password)\n",
                 qUtf8Printable(path));
    return false;
  }
  return Matches(stored.toStdString(), typed);
}

bool PasswordStore::Set(const QByteArray& password, QString* why) const {
  auto fail = [why](const QString& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  if (password.isEmpty()) return fail(QStringLiteral("the password is empty"));
  if (!SodiumReady()) return fail(QStringLiteral("libsodium did not start"));
  const std::string hash = HashOf(password);
  if (hash.empty()) return fail(QStringLiteral("the password could not be hashed (out of memory)"));

  const QString path = FilePath();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    return fail(QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
  // Owner-only before a byte is written; the rename keeps the mode.
  if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
    file.cancelWriting();
    file.commit();
    return fail(QStringLiteral("%1: the file's permissions cannot be set").arg(path));
  }
  const QByteArray content = QByteArray::fromStdString(hash) + '\n';
  if (file.write(content) != content.size()) {
    file.cancelWriting();
    file.commit();
    return fail(QStringLiteral("%1 cannot be written: short write").arg(path));
  }
  if (!file.commit()) return fail(QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
  return true;
}

}  // namespace dactyl::station
