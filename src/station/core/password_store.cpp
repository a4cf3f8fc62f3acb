#include "station/core/password_store.h"

#include <QDir>

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "station/core/atomic_file.h"
#include "station/core/bounded_file.h"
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

// The cost parameters of an Argon2id hash string
// ("$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$salt$hash"); zero when absent.
struct HashParameters {
  unsigned long long kib = 0;
  unsigned long long passes = 0;
};

unsigned long long NumberAfter(const QByteArray& text, const char* key) {
  const qsizetype at = text.indexOf(key);
  if (at < 0) return 0;
  unsigned long long value = 0;
  for (qsizetype i = at + static_cast<qsizetype>(std::strlen(key)); i < text.size() && text[i] >= '0' && text[i] <= '9';
       ++i) {
    value = std::min<unsigned long long>(value * 10 + static_cast<unsigned>(text[i] - '0'), 1ULL << 40);
  }
  return value;
}

HashParameters ParametersOf(const QByteArray& hash) {
  // The parameter field is the third "$"-separated one.
  const QList<QByteArray> fields = hash.split('$');
  const QByteArray parameters = fields.size() > 3 ? "," + fields[3] : QByteArray();
  return {NumberAfter(parameters, ",m="), NumberAfter(parameters, ",t=")};
}

// What the tool writes, and the most it will spend on one check: a file
// asking for more would hold the window for minutes or exhaust memory.
constexpr unsigned long long kToolKib = crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024;
constexpr unsigned long long kToolPasses = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr unsigned long long kMostKib = crypto_pwhash_MEMLIMIT_SENSITIVE / 1024;
constexpr unsigned long long kMostPasses = 4 * crypto_pwhash_OPSLIMIT_SENSITIVE;

QByteArray Cost(unsigned long long passes, unsigned long long kib) {
  return QStringLiteral("%1 %2 over %3 KiB")
      .arg(passes)
      .arg(passes == 1 ? QStringLiteral("pass") : QStringLiteral("passes"))
      .arg(kib)
      .toUtf8();
}

// The file is still used, but the operator hears when others may read or
// change it, or when its hash is cheaper to guess than the tool's own.
void WarnAboutWeakStore(const QString& path, unsigned int mode, const HashParameters& used) {
  if ((mode & (S_IRWXG | S_IRWXO)) != 0) {
    std::fprintf(stderr,
                 "DactylStation: warning: the password file %s can be read or written by others than its owner "
                 "(mode %04o); it should be readable by its owner only (chmod 600, or set the password again with "
                 "dactylstation --set-password)\n",
                 qUtf8Printable(path), mode & 07777);
  }
  if (used.kib < kToolKib || used.passes < kToolPasses) {
    std::fprintf(stderr,
                 "DactylStation: warning: the password file %s holds a hash made with weaker parameters (%s) than "
                 "the tool's own (%s); the next dactylstation --set-password writes the tool's own\n",
                 qUtf8Printable(path), Cost(used.passes, used.kib).constData(), Cost(kToolPasses, kToolKib).constData());
  }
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
  // Never through a link, never waiting on a FIFO (this runs on the UI thread).
  FileReadResult read = ReadRegularFile(path, kPasswordFileLimit);
  if (read.status == FileReadStatus::Missing) return Matches(DefaultHash(), typed);
  if (read.status != FileReadStatus::Read) {
    std::fprintf(stderr, "DactylStation: the password file %s cannot be read (%s): every password is refused\n",
                 qUtf8Printable(path), qUtf8Printable(read.reason));
    return false;
  }
  QByteArray stored = std::move(read.bytes);
  if (stored.endsWith('\n')) stored.chop(1);
  if (stored.endsWith('\r')) stored.chop(1);
  if (!IsValidHash(stored)) {
    std::fprintf(stderr,
                 "DactylStation: the password file %s holds no valid password hash: every password is refused "
                 "(set a new password with dactylstation --set-password)\n",
                 qUtf8Printable(path));
    return false;
  }
  const HashParameters used = ParametersOf(stored);
  if (used.kib > kMostKib || used.passes > kMostPasses) {
    std::fprintf(stderr,
                 "DactylStation: the password file %s holds a hash made with %s, beyond what the tool checks (at "
                 "most %s): every password is refused (set a new password with dactylstation --set-password)\n",
                 qUtf8Printable(path), Cost(used.passes, used.kib).constData(), Cost(kMostPasses, kMostKib).constData());
    return false;
  }
  WarnAboutWeakStore(path, read.mode, used);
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
  // Owner-only, with the tool's own parameters, whatever the old file had.
  const QByteArray content = QByteArray::fromStdString(hash) + '\n';
  QString reason;
  if (!WriteFileAtomically(path, content, "Password.hash", &reason, SavedFileMode::OwnerOnly))
    return fail(QStringLiteral("%1 cannot be written: %2").arg(path, reason));
  return true;
}

}  // namespace dactyl::station
