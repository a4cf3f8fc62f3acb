// The secure key file: its text parsed directly, and read from a file named
// by the environment as an exchange reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "input_stream.h"
#include "maintenance/secure_keys.h"
#include "scratch_folder.h"

namespace {

namespace link = dactyl::link;
namespace protocol = dactyl::protocol;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dactyl::fuzz::InputStream input(data, size);
  const auto text = input.rest();

  const link::KeyFileResult parsed = link::ParseSecureKeys(dactyl::fuzz::as_text(text));
  check(parsed.keys.has_value() || !parsed.error.empty());

  const dactyl::fuzz::ScratchFolder scratch;
  const auto file = scratch.file("keys.txt", text);
  ::setenv(link::kSecureKeysVariable, file.c_str(), 1);
  protocol::SecureKeys keys = protocol::kDefaultSecureKeys;
  const bool loaded = link::LoadSecureKeys(keys);
  // The library reads no more than its limit; within it, file and text agree.
  if (text.size() <= link::kMaxKeyFileBytes) {
    check(loaded == parsed.keys.has_value());
    if (loaded)
      check(keys.challenge_seed == parsed.keys->challenge_seed && keys.response_seed == parsed.keys->response_seed &&
            keys.challenge_key == parsed.keys->challenge_key && keys.response_key == parsed.keys->response_key);
  }
  ::unsetenv(link::kSecureKeysVariable);
  return 0;
}
