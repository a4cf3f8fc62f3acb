// The virtual card's state file. A first byte chooses how the rest is used:
// odd, as the whole file; even, as the payload of a file whose header, length
// and checksum the harness fills in, so the fuzzer reaches the payload's
// decoding without having to find a matching checksum. A file that loads is
// saved again and must load to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "input_stream.h"
#include "scratch_folder.h"
#include "simulator/card/state_file.h"

namespace {

namespace sim = dactyl::sim;

void check(bool condition) {
  if (!condition) std::abort();
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The file around a payload: the header of a fresh card's file, then length, payload, checksum.
std::vector<std::uint8_t> wrap(std::span<const std::uint8_t> payload) {
  static const std::vector<std::uint8_t> header = [] {
    auto fresh = sim::encode_state(sim::StoredState{});
    return std::vector<std::uint8_t>(fresh.begin(), fresh.begin() + 12);  // magic and version
  }();
  std::vector<std::uint8_t> file(header);
  put32(file, static_cast<std::uint32_t>(payload.size()));
  file.insert(file.end(), payload.begin(), payload.end());
  put32(file, sim::state_checksum(payload));
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dactyl::fuzz::InputStream input(data, size);
  const bool whole_file = input.byte() & 1;
  const auto rest = input.rest();
  const std::vector<std::uint8_t> file = whole_file ? std::vector<std::uint8_t>(rest.begin(), rest.end()) : wrap(rest);

  std::string error;
  const auto decoded = sim::decode_state(file, &error);
  check(decoded.has_value() || !error.empty());

  const dactyl::fuzz::ScratchFolder scratch;
  const auto loaded = sim::load_state_file(scratch.file("card.state", file));
  check((loaded.outcome == sim::LoadedState::Outcome::Loaded) == decoded.has_value());
  if (decoded) {
    check(loaded.state == *decoded);
    const auto again = sim::decode_state(sim::encode_state(*decoded), nullptr);
    check(again.has_value() && *again == *decoded);
  }
  return 0;
}
