/*
 * Listens on a Unix socket and relays each connection to the upstream reader's socket, one request
 * and reply at a time, passing each reply's data through rewrite_ before it goes back. The stream
 * server calls relay with each accepted descriptor, and relay opens its own upstream connection
 * for it. The destructor stops the server before it removes the socket file.
 */
#include "reply_proxy.h"

#include <array>
#include <stdexcept>
#include <string>

#include "protocol/dlr_wire.h"
#include "simulator/server/socket_io.h"

namespace dactyl::test {

namespace dlr = protocol::dlr;
namespace net = sim::net;

ReplyProxy::ReplyProxy(const std::filesystem::path& entry, std::filesystem::path upstream, Rewrite rewrite)
    : entry_(entry), upstream_(std::move(upstream)), rewrite_(std::move(rewrite)) {
  std::string error;
  auto listener = net::listen_unix(entry.string(), &error);
  // A listener that cannot be made ends construction with the error text from listen_unix.
  if (!listener) throw std::runtime_error(error);
  server_ =
      std::make_unique<sim::StreamServer>(std::move(listener), [this](int fd, sim::ConnectionIdle&) { relay(fd); });
}

ReplyProxy::~ReplyProxy() {
  // The server's handler uses this object, so it is stopped before the socket file goes.
  server_.reset();
  std::error_code ignored;
  std::filesystem::remove(entry_, ignored);
}

void ReplyProxy::relay(int host) {
  // If the upstream reader cannot be reached, relay returns without answering anything.
  auto card = net::connect_unix(upstream_.string(), nullptr);
  if (!card) return;
  for (;;) {
    std::array<std::uint8_t, dlr::kRequestHeaderSize> request{};
    if (!net::read_exact(host, request.data(), request.size())) return;
    auto header = dlr::RequestHeader::decode(request.data());
    if (!header) return;
    // Only a request with direction 0 carries data of header length from the host; for any other
    // direction nothing more is read from the host here.
    std::vector<std::uint8_t> sent(header->direction == 0 ? header->length : 0);
    if (!sent.empty() && !net::read_exact(host, sent.data(), sent.size())) return;
    if (!net::write_all(card.get(), request.data(), request.size())) return;
    if (!sent.empty() && !net::write_all(card.get(), sent.data(), sent.size())) return;

    std::array<std::uint8_t, dlr::kReplyHeaderSize> raw{};
    if (!net::read_exact(card.get(), raw.data(), raw.size())) return;
    auto reply = dlr::ReplyHeader::decode(raw.data());
    if (!reply) return;
    // The reply's data is read in full before the rewrite, so the rewrite always sees the complete
    // reply.
    std::vector<std::uint8_t> data(reply->length);
    if (!data.empty() && !net::read_exact(card.get(), data.data(), data.size())) return;
    // The rewrite gets byte 1 of the request's command and may change or resize the data.
    rewrite_(header->command[1], data);
    // The header's length follows the rewritten data, e.g. a 10-byte cut lowers it by 10, so the
    // host reads exactly what is sent.
    reply->length = static_cast<std::uint32_t>(data.size());
    const auto changed = reply->encode();
    if (!net::write_all(host, changed.data(), changed.size())) return;
    if (!data.empty() && !net::write_all(host, data.data(), data.size())) return;
  }
}

}  // namespace dactyl::test
