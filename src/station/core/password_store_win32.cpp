// The settings password on Windows: libsodium is not built for MinGW here, so
// the hash is the system's own PBKDF2-HMAC-SHA256 (CNG). The file names its
// scheme and cost ("pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"), so
// a reader never has to guess how a hash was made.
#include "station/core/password_store.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX  // the compiler may define it already
#endif
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "station/core/atomic_file.h"
#include "station/core/bounded_file.h"
#include "station/core/station_paths.h"
#include "station/core/text.h"

namespace dactyl::station {

namespace {

// The scheme tag that opens every hash line. Parse refuses any other tag, so a line made some
// other way fails instead of being checked as PBKDF2.
constexpr const char* kScheme = "pbkdf2-sha256";
// What the tool writes, and the most it will spend on one check: a file
// asking for more would hold the window for minutes.
constexpr unsigned long long kToolIterations = 600000;
// A file asking for more than this cost is refused outright in Verify. A file below
// kToolIterations is still checked, only with a warning.
constexpr unsigned long long kMostIterations = 10000000;
// The size of each fresh salt. HashOf writes its 16 bytes as 32 hex digits, and the 32-byte key as
// 64.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// Writes lowercase hex, two digits a byte, high nibble first: {0x0a, 0xf3} gives "0af3". FromHex
// reads exactly this form back.
std::string Hex(const std::vector<unsigned char>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Only lowercase digits are accepted, matching Hex, so "0A" fails. Odd length fails at once. On
// false, `bytes` may hold a partial result. Empty text gives true with no bytes.
bool FromHex(const std::string& text, std::vector<unsigned char>& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = nibble(text[i]);
    const int low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return true;
}

// The derived key of `password`; empty when CNG failed.
std::vector<unsigned char> Derive(const std::string& password, const std::vector<unsigned char>& salt,
                                  unsigned long long iterations, std::size_t length) {
  // The provider must be opened with the HMAC flag for PBKDF2 to use SHA-256 as an HMAC. It is
  // opened and closed on every call.
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG)))
    return {};
  std::vector<unsigned char> key(length);
  // CNG takes the password as bytes and never writes to it.
  auto* secret = reinterpret_cast<PUCHAR>(const_cast<char*>(password.data()));
  // The salt is only read by CNG; the const_cast is only to fit the API's non-const parameter.
  auto* salt_bytes = const_cast<PUCHAR>(salt.data());
  const NTSTATUS status =
      BCryptDeriveKeyPBKDF2(algorithm, secret, static_cast<ULONG>(password.size()), salt_bytes,
                            static_cast<ULONG>(salt.size()), iterations, key.data(), static_cast<ULONG>(key.size()), 0);
  // The handle is closed before the status is looked at, so a failed derivation still releases it.
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!BCRYPT_SUCCESS(status)) return {};
  return key;
}

// The parsed fields of one hash line. Parse fills them and Matches consumes them, deriving a key
// exactly as long as `hash`.
struct StoredHash {
  unsigned long long iterations = 0;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> hash;
};

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>", nothing else.
bool Parse(const std::string& text, StoredHash& out) {
  std::vector<std::string> fields;
  // The text is split on every '$' and empty fields are kept, so "a$$b" gives three fields and a
  // trailing '$' adds an empty one. Only a count of exactly four passes.
  for (std::size_t from = 0;;) {
    const std::size_t dollar = text.find('$', from);
    fields.push_back(text.substr(from, dollar == std::string::npos ? std::string::npos : dollar - from));
    if (dollar == std::string::npos) break;
    from = dollar + 1;
  }
  // The 12-digit cap keeps the loop below from overflowing: 999999999999 fits easily in 64 bits.
  // The kMostIterations limit is applied later, in Verify.
  if (fields.size() != 4 || fields[0] != kScheme || fields[1].empty() || fields[1].size() > 12) return false;
  out.iterations = 0;
  for (char c : fields[1]) {
    if (c < '0' || c > '9') return false;
    out.iterations = out.iterations * 10 + static_cast<unsigned>(c - '0');
  }
  // Zero iterations, a salt under 8 bytes, or a hash outside 16 to 64 bytes are refused. By
  // short-circuit order, the hash field is decoded only after the salt has passed.
  return out.iterations > 0 && FromHex(fields[2], out.salt) && out.salt.size() >= 8 && FromHex(fields[3], out.hash) &&
         out.hash.size() >= 16 && out.hash.size() <= 64;
}

// Each call draws a new random salt, so the same password hashes to different lines. An empty
// result means the RNG or the derivation failed, which Set reports.
std::string HashOf(const std::string& password) {
  std::vector<unsigned char> salt(kSaltBytes);
  if (!BCRYPT_SUCCESS(
          BCryptGenRandom(nullptr, salt.data(), static_cast<ULONG>(salt.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return {};
  const std::vector<unsigned char> key = Derive(password, salt, kToolIterations, kHashBytes);
  if (key.empty()) return {};
  return std::string(kScheme) + "$" + std::to_string(kToolIterations) + "$" + Hex(salt) + "$" + Hex(key);
}

// The typed text is derived with the stored salt, cost and length. A failed derivation returns an
// empty key, and the size check then turns that into a refusal.
bool Matches(const StoredHash& stored, const std::string& typed) {
  const std::vector<unsigned char> key = Derive(typed, stored.salt, stored.iterations, stored.hash.size());
  if (key.size() != stored.hash.size()) return false;
  unsigned char difference = 0;  // the whole key is compared, whatever differs first
  for (std::size_t i = 0; i < key.size(); ++i)
    difference = static_cast<unsigned char>(difference | (key[i] ^ stored.hash[i]));
  return difference == 0;
}

// The default password's hash, made once per run: the clear text is never
// compared directly and never reaches a file.
const std::string& DefaultHash() {
  // A function-local static, built once on the first Verify that finds no file; the language makes
  // its initialisation thread-safe. If HashOf fails, the empty result is kept for the run, Parse
  // refuses it, and every password is refused.
  static const std::string hash = [] {
    std::string clear(kDefaultSettingsPassword);
    std::string made = HashOf(clear);
    // The temporary copy of the clear text is zeroed before it goes out of scope.
    WipeSecret(clear);
    return made;
  }();
  return hash;
}

}  // namespace

void WipeSecret(std::string& secret) {
  // The optimiser does not drop SecureZeroMemory the way it may drop zeroing of a dying buffer.
  // The length is kept; only the characters become zero.
  if (!secret.empty()) SecureZeroMemory(secret.data(), secret.size());
}

void WipeSecret(std::u16string& secret) {
  // The size counts char16_t units, so the byte count is twice it.
  if (!secret.empty()) SecureZeroMemory(secret.data(), secret.size() * sizeof(char16_t));
}

PasswordStore::PasswordStore(std::string folder) : m_folder(std::move(folder)) {}

std::string PasswordStore::FileName() { return "Password.hash"; }

std::string PasswordStore::FilePath() const {
  // An empty folder given at construction means the station folder, looked up again on each call.
  return JoinPath(m_folder.empty() ? StationFolder() : m_folder, FileName());
}

bool PasswordStore::Verify(const std::string& typed) const {
  const std::string path = FilePath();
  FileReadResult read = ReadRegularFile(path, kPasswordFileLimit);
  StoredHash stored;
  // No file means no password was ever set, so the typed text is checked against the default
  // password's in-memory hash.
  if (read.status == FileReadStatus::Missing) {
    if (!Parse(DefaultHash(), stored)) return false;
    return Matches(stored, typed);
  }
  if (read.status != FileReadStatus::Read) {
    std::fprintf(stderr, "DactylStation: the password file %s cannot be read (%s): every password is refused\n",
                 path.c_str(), read.reason.c_str());
    return false;
  }
  std::string text = std::move(read.bytes);
  // Removing "\n" and then "\r" strips the single line end that Set writes, or a "\r\n". Any other
  // trailing character makes Parse fail.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (!Parse(text, stored)) {
    std::fprintf(stderr,
                 "DactylStation: the password file %s holds no valid password hash: every password is refused "
                 "(set a new password with DactylStation --set-password)\n",
                 path.c_str());
    return false;
  }
  if (stored.iterations > kMostIterations) {
    std::fprintf(stderr,
                 "DactylStation: the password file %s asks for %llu iterations, beyond what the tool checks (at most "
                 "%llu): every password is refused\n",
                 path.c_str(), stored.iterations, kMostIterations);
    return false;
  }
  // A cheaper hash is still accepted, so older files keep working, but a warning is printed.
  if (stored.iterations < kToolIterations) {
    std::fprintf(stderr,
                 "DactylStation: warning: the password file %s holds a hash made with fewer iterations (%llu) than "
                 "the tool's own (%llu)\n",
                 path.c_str(), stored.iterations, kToolIterations);
  }
  return Matches(stored, typed);
}

bool PasswordStore::Set(const std::string& password, std::string* why) const {
  auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  // An empty password is refused before hashing, so Set never writes a hash of "".
  if (password.empty()) return fail("the password is empty");
  const std::string hash = HashOf(password);
  if (hash.empty()) return fail("the password could not be hashed (the system's cryptography failed)");
  const std::string path = FilePath();
  std::string reason;
  // The line ends in '\n', which Verify strips again, and the file is saved owner-only.
  if (!WriteFileAtomically(path, hash + '\n', "Password.hash", &reason, SavedFileMode::OwnerOnly))
    return fail(path + " cannot be written: " + reason);
  return true;
}

}  // namespace dactyl::station
