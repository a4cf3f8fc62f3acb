// A reader entry that passes every request on to another virtual reader and
// lets a test change the replies on their way back: the answers of a reader
// that misbehaves in ways the virtual card never does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "simulator/server/stream_server.h"

namespace dactyl::test {

class ReplyProxy {
 public:
  // The reply data to a request with command code `code`, to change in place.
  using Rewrite = std::function<void(std::uint8_t code, std::vector<std::uint8_t>& data)>;

  // Listens at `entry` (a Unix socket) and forwards to the reader at `upstream`.
  ReplyProxy(const std::filesystem::path& entry, std::filesystem::path upstream, Rewrite rewrite);
  ~ReplyProxy();

 private:
  void relay(int host);

  std::filesystem::path entry_;
  std::filesystem::path upstream_;
  Rewrite rewrite_;
  std::unique_ptr<sim::StreamServer> server_;
};

}  // namespace dactyl::test
