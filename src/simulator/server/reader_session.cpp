#include "simulator/server/reader_session.h"

#include <array>

#include "protocol/dlr_wire.h"
#include "simulator/server/socket_io.h"

namespace dactyl::sim {

namespace dlr = link::dlr;

namespace {

bool send_reply(int fd, const Reply& reply) {
  dlr::ReplyHeader header;
  header.carried_out = reply.carried_out;
  header.length = static_cast<std::uint32_t>(reply.data.size());
  const auto raw = header.encode();
  return net::write_all(fd, raw.data(), raw.size()) &&
         (reply.data.empty() || net::write_all(fd, reply.data.data(), reply.data.size()));
}

}  // namespace

void serve_reader_session(int fd, CardModel& card, const std::function<void()>& after_request) {
  for (;;) {
    std::array<std::uint8_t, dlr::kRequestHeaderSize> raw{};
    if (!net::read_exact(fd, raw.data(), raw.size())) return;
    auto header = dlr::RequestHeader::decode(raw.data());
    if (!header) {
      // A wrong magic, direction or length: where the next request starts is
      // unknown, so the reader answers with a failure and hangs up.
      send_reply(fd, failed_reply());
      return;
    }
    Request request;
    request.command = link::CommandBlock::from_bytes(header->command.data());
    request.direction = header->direction == 0 ? Direction::ToDevice : Direction::FromDevice;
    request.length = header->length;
    request.timeout_seconds = header->timeout_seconds;
    if (request.direction == Direction::ToDevice && header->length > 0) {
      request.data.resize(header->length);
      if (!net::read_exact(fd, request.data.data(), request.data.size())) return;
    }
    const Reply reply = card.handle(request);
    if (!reply.silent && !send_reply(fd, reply)) return;
    if (after_request) after_request();
  }
}

}  // namespace dactyl::sim
