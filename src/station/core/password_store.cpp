#include "station/core/password_store.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "station/core/atomic_file.h"
#include "station/core/bounded_file.h"
#include "station/core/station_paths.h"
#include "station/core/text.h"

namespace dactyl::station {

namespace {

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// A hash string of `password`, or empty when hashing failed (out of memory).
std::string HashOf(const std::string& password) {
  char hash[crypto_pwhash_STRBYTES] = {};
  if (crypto_pwhash_str_alg(hash, password.data(), static_cast<unsigned long long>(password.size()),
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
    std::string clear(kDefaultSettingsPassword);
    std::string made = HashOf(clear);
    WipeSecret(clear);
    return made;
  }();
  return hash;
}

bool IsValidHash(const std::string& text) {
  if (text.empty() || text.size() >= crypto_pwhash_STRBYTES) return false;
  if (text.rfind(crypto_pwhash_argon2id_STRPREFIX, 0) != 0) return false;
  if (text.find('\0') != std::string::npos) return false;
  // -1: not a hash string libsodium can read.
  return crypto_pwhash_str_needs_rehash(text.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

// The cost parameters of an Argon2id hash string
// ("$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$salt$hash"); zero when absent.
struct HashParameters {
  unsigned long long kib = 0;
  unsigned long long passes = 0;
};

unsigned long long NumberAfter(const std::string& text, const char* key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  unsigned long long value = 0;
  for (std::size_t i = at + std::strlen(key); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min<unsigned long long>(value * 10 + static_cast<unsigned>(text[i] - '0'), 1ULL << 40);
  }
  return value;
}

HashParameters ParametersOf(const std::string& hash) {
  // The parameter field is the third "$"-separated one.
  std::vector<std::string> fields;
  for (std::size_t from = 0;;) {
    const std::size_t dollar = hash.find('$', from);
    fields.push_back(hash.substr(from, dollar == std::string::npos ? std::string::npos : dollar - from));
    if (dollar == std::string::npos) break;
    from = dollar + 1;
  }
  const std::string parameters = fields.size() > 3 ? "," + fields[3] : std::string();
  return {NumberAfter(parameters, ",m="), NumberAfter(parameters, ",t=")};
}

// What the tool writes, and the most it will spend on one check: a file
// asking for more would hold the window for minutes or exhaust memory.
constexpr unsigned long long kToolKib = crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024;
constexpr unsigned long long kToolPasses = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr unsigned long long kMostKib = crypto_pwhash_MEMLIMIT_SENSITIVE / 1024;
constexpr unsigned long long kMostPasses = 4 * crypto_pwhash_OPSLIMIT_SENSITIVE;

std::string Cost(unsigned long long passes, unsigned long long kib) {
  return std::to_string(passes) + (passes == 1 ? " pass" : " passes") + " over " + std::to_string(kib) + " KiB";
}

// The file is still used, but the operator hears when others may read or
// change it, or when its hash is cheaper to guess than the tool's own.
void WarnAboutWeakStore(const std::string& path, unsigned int mode, const HashParameters& used) {
  if ((mode & (S_IRWXG | S_IRWXO)) != 0) {
    std::fprintf(stderr,
                 "DactylStation: warning: the password file %s can be read or written by others than its owner "
                 "(mode %04o); it should be readable by its owner only (chmod 600, or set the password again with "
                 "dactylstation --set-password)\n",
                 path.c_str(), mode & 07777);
  }
  if (used.kib < kToolKib || used.passes < kToolPasses) {
    std::fprintf(stderr,
                 "DactylStation: warning: the password file %s holds a hash made with weaker parameters (%s) than "
                 "the tool's own (%s); the next dactylstation --set-password writes the tool's own\n",
                 path.c_str(), Cost(used.passes, used.kib).c_str(), Cost(kToolPasses, kToolKib).c_str());
  }
}

bool Matches(const std::string& hash, const std::string& typed) {
  return !hash.empty() &&
         crypto_pwhash_str_verify(hash.c_str(), typed.data(), static_cast<unsigned long long>(typed.size())) == 0;
}

}  // namespace

void WipeSecret(std::string& secret) {
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
}

void WipeSecret(std::u16string& secret) {
  if (!secret.empty()) sodium_memzero(secret.data(), secret.size() * sizeof(char16_t));
}

PasswordStore::PasswordStore(std::string folder) : m_folder(std::move(folder)) {}

std::string PasswordStore::FileName() { return "Password.hash"; }

std::string PasswordStore::FilePath() const {
  return JoinPath(m_folder.empty() ? StationFolder() : m_folder, FileName());
}

bool PasswordStore::Verify(const std::string& typed) const {
  if (!SodiumReady()) {
    std::fprintf(stderr, "DactylStation: the password cannot be checked: libsodium did not start\n");
    return false;
  }
  const std::string path = FilePath();
  // Never through a link, never waiting on a FIFO (this runs on the UI thread).
  FileReadResult read = ReadRegularFile(path, kPasswordFileLimit);
  if (read.status == FileReadStatus::Missing) return Matches(DefaultHash(), typed);
  if (read.status != FileReadStatus::Read) {
    std::fprintf(stderr, "DactylStation: the password file %s cannot be read (%s): every password is refused\n",
                 path.c_str(), read.reason.c_str());
    return false;
  }
  std::string stored = std::move(read.bytes);
  if (!stored.empty() && stored.back() == '\n') stored.pop_back();
  if (!stored.empty() && stored.back() == '\r') stored.pop_back();
  if (!IsValidHash(stored)) {
    std::fprintf(stderr,
                 "DactylStation: the password file %s holds no valid password hash: every password is refused "
                 "(set a new password with dactylstation --set-password)\n",
                 path.c_str());
    return false;
  }
  const HashParameters used = ParametersOf(stored);
  if (used.kib > kMostKib || used.passes > kMostPasses) {
    std::fprintf(stderr,
                 "DactylStation: the password file %s holds a hash made with %s, beyond what the tool checks (at "
                 "most %s): every password is refused (set a new password with dactylstation --set-password)\n",
                 path.c_str(), Cost(used.passes, used.kib).c_str(), Cost(kMostPasses, kMostKib).c_str());
    return false;
  }
  WarnAboutWeakStore(path, read.mode, used);
  return Matches(stored, typed);
}

bool PasswordStore::Set(const std::string& password, std::string* why) const {
  auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  if (password.empty()) return fail("the password is empty");
  if (!SodiumReady()) return fail("libsodium did not start");
  const std::string hash = HashOf(password);
  if (hash.empty()) return fail("the password could not be hashed (out of memory)");

  const std::string path = FilePath();
  // Owner-only, with the tool's own parameters, whatever the old file had.
  const std::string content = hash + '\n';
  std::string reason;
  if (!WriteFileAtomically(path, content, "Password.hash", &reason, SavedFileMode::OwnerOnly))
    return fail(path + " cannot be written: " + reason);
  return true;
}

}  // namespace dactyl::station
