#include "simulator/server/reader_session.h"

#include <algorithm>
#include <array>
#include <vector>

#include "protocol/dlr_wire.h"
#include "simulator/server/socket_io.h"

namespace dactyl::sim {

namespace dlr = protocol::dlr;

namespace {

// Upload data is taken in pieces, so a host that announces megabytes and
// sends nothing costs no more memory than it has actually sent.
constexpr std::size_t kReadPiece = 64 * 1024;
// Bytes 21..23 of a request header: zero in every valid frame.
constexpr std::size_t kReservedFirst = 21;
constexpr std::size_t kReservedEnd = 24;

std::vector<std::uint8_t> reply_frame(const Reply& reply) {
  dlr::ReplyHeader header;
  header.carried_out = reply.carried_out;
  header.length = static_cast<std::uint32_t>(reply.data.size());
  const auto raw = header.encode();
  std::vector<std::uint8_t> frame(raw.size() + reply.data.size());
  std::copy(raw.begin(), raw.end(), frame.begin());
  std::copy(reply.data.begin(), reply.data.end(), frame.begin() + static_cast<std::ptrdiff_t>(raw.size()));
  return frame;
}

bool send_reply(int fd, const Reply& reply) {
  const auto frame = reply_frame(reply);
  return net::write_all(fd, frame.data(), frame.size());
}

// The first half of the frame (a status reply: its header; a reply without
// data: half its header), as a reader that goes away while answering.
void send_half_reply(int fd, const Reply& reply) {
  const auto frame = reply_frame(reply);
  net::write_all(fd, frame.data(), frame.size() / 2);
}

bool reserved_bytes_zero(const std::array<std::uint8_t, dlr::kRequestHeaderSize>& raw) {
  return std::all_of(raw.begin() + kReservedFirst, raw.begin() + kReservedEnd, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

void serve_reader_session(int fd, CardModel& card, const std::function<void()>& after_request,
                          std::chrono::milliseconds frame_timeout, const std::function<void()>& unplug,
                          ConnectionIdle* idle) {
  net::set_send_timeout(fd, frame_timeout);
  for (;;) {
    std::array<std::uint8_t, dlr::kRequestHeaderSize> raw{};
    if (idle) idle->waiting();
    if (!net::read_exact(fd, raw.data(), 1)) return;  // between requests the host may idle
    if (idle) idle->working();
    const auto deadline = std::chrono::steady_clock::now() + frame_timeout;
    if (net::read_exact_until(fd, raw.data() + 1, raw.size() - 1, deadline) != net::ReadOutcome::Done) return;
    auto header = dlr::RequestHeader::decode(raw.data());
    if (!header || !reserved_bytes_zero(raw)) {
      // A wrong magic, direction, length or reserved byte: where the next
      // request starts is unknown, so the reader answers with a failure and hangs up.
      send_reply(fd, failed_reply());
      return;
    }
    Request request;
    request.command = protocol::CommandBlock::from_bytes(header->command.data());
    request.direction = header->direction == 0 ? Direction::ToDevice : Direction::FromDevice;
    request.length = header->length;
    request.timeout_seconds = header->timeout_seconds;
    if (request.direction == Direction::ToDevice) {
      for (std::size_t got = 0; got < header->length;) {
        const std::size_t piece = std::min<std::size_t>(kReadPiece, header->length - got);
        request.data.resize(got + piece);
        if (net::read_exact_until(fd, request.data.data() + got, piece, deadline) != net::ReadOutcome::Done) return;
        got += piece;
      }
    }
    const Reply reply = card.handle(request);
    if (reply.hangup == Reply::Hangup::Unplug) {
      if (unplug) unplug();
      return;
    }
    if (reply.hangup == Reply::Hangup::MidFrame) {
      send_half_reply(fd, reply);
      if (after_request) after_request();
      return;
    }
    // Idle from the moment the reply leaves: the host may wait before its next request.
    if (idle) idle->waiting();
    if (!reply.silent && !send_reply(fd, reply)) return;
    if (after_request) after_request();
  }
}

}  // namespace dactyl::sim
