#include "platform/virtual_reader_client.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <system_error>

#include "protocol/dlr_wire.h"
#include "platform/os_services.h"
#include "platform/socket.h"
#include "protocol/text.h"

namespace dactyl::link::platform {

using protocol::from_utf8, protocol::path_from_utf8, protocol::path_from_wide;
namespace dlr = protocol::dlr;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTcpPrefix = "tcp:127.0.0.1:";
constexpr std::size_t kMaxEntryLine = 64;  // "tcp:127.0.0.1:PORT" and a line end fit easily
// Opening a reader connects within this (a reader that stopped accepting is a
// reader that is not there); transport/deadlines.h lists it with the other waits.
constexpr std::uint32_t kOpenTimeoutMs = 3000;

std::optional<std::uint16_t> parse_port(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// One request at a time per connection. A device handle takes whole requests
// one after the other; on a socket, two threads' requests (a cancel while a
// procedure settles the LEDs, a close during a transfer) would mix on the wire.
std::mutex& connection_lock(Handle handle) {
  static std::array<std::mutex, 64> locks;
  return locks[(reinterpret_cast<std::uintptr_t>(handle) >> 2) % locks.size()];
}

}  // namespace

std::optional<VirtualEndpoint> read_virtual_entry(const fs::path& entry) {
  std::error_code error;
  auto status = fs::status(entry, error);
  if (error) return std::nullopt;
  if (status.type() == fs::file_type::socket)
    return VirtualEndpoint{VirtualEndpoint::Kind::UnixSocket, entry.string(), 0};
  if (status.type() != fs::file_type::regular) return std::nullopt;
  // Only the first line matters and it is short: a large file in the folder
  // is not read whole to find it.
  const std::optional<SmallFile> head = read_regular_file_head(entry, kMaxEntryLine, nullptr);
  if (!head) return std::nullopt;
  const std::string line = head->bytes.substr(0, head->bytes.find_first_of("\r\n"));
  if (!line.starts_with(kTcpPrefix)) return std::nullopt;
  auto port = parse_port(std::string_view(line).substr(kTcpPrefix.size()));
  if (!port) return std::nullopt;
  return VirtualEndpoint{VirtualEndpoint::Kind::LoopbackTcp, {}, *port};
}

std::vector<std::wstring> list_virtual_readers() {
  std::vector<std::wstring> paths;
  auto folder = environment(kVirtualReadersVariable);
  if (!folder || folder->empty()) return paths;
  std::error_code error;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(path_from_utf8(*folder), error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  for (const auto& entry : entries) {
    if (!read_virtual_entry(entry)) continue;
    // Listed only under a path that opens it again: a name that is not
    // UTF-8 has no wide form that leads back to it.
    std::wstring path = from_utf8(entry.string());
    if (path_from_wide(path) == entry) paths.push_back(std::move(path));
  }
  return paths;
}

Handle open_virtual_reader(const std::wstring& path) {
  auto endpoint = read_virtual_entry(path_from_wide(path));
  if (!endpoint) return nullptr;
  return endpoint->kind == VirtualEndpoint::Kind::UnixSocket
             ? net::connect_unix(endpoint->unix_path, kOpenTimeoutMs)
             : net::connect_loopback_tcp(endpoint->port, kOpenTimeoutMs);
}

bool virtual_device_control(Handle handle, PassThroughRequest& request) {
  std::lock_guard serialised(connection_lock(handle));
  dlr::RequestHeader header;
  header.command = request.command().bytes();
  header.direction = static_cast<std::uint8_t>(request.direction());
  header.length = request.length();
  header.timeout_seconds = request.timeout_seconds();
  const bool to_device = request.direction() == Direction::ToDevice;
  if (header.length > dlr::kMaxTransfer || (header.length > 0 && request.buffer() == nullptr)) return false;

  auto fail = [&] {
    net::break_connection(handle);
    return false;
  };
  // The request's time-out bounds each direction; a time-out of 0 would never
  // wait at all, so the reader still gets a moment.
  // A call with a nearer deadline of its own waits no longer than that.
  std::uint32_t timeout_ms = std::max<std::uint32_t>(header.timeout_seconds, 1) * 1000;
  if (const auto limit = request.wait_limit_ms()) timeout_ms = std::clamp<std::uint32_t>(*limit, 1, timeout_ms);
  // One request is in flight at a time and the reply carries no request of
  // its own to match: bytes waiting before the request goes out are a reply
  // to nothing (a duplicate, or one that came after its request gave up),
  // and bytes behind a whole reply are more than one answer. Either would be
  // read as the next request's answer, so the connection is given up.
  if (net::has_unread_bytes(handle)) return fail();
  auto raw = header.encode();
  if (!net::send_all(handle, raw.data(), raw.size(), timeout_ms)) return fail();
  if (to_device && header.length > 0 && !net::send_all(handle, request.buffer(), header.length, timeout_ms))
    return fail();

  std::array<std::uint8_t, dlr::kReplyHeaderSize> reply_raw{};
  if (!net::receive_all(handle, reply_raw.data(), reply_raw.size(), timeout_ms)) return fail();
  auto reply = dlr::ReplyHeader::decode(reply_raw.data());
  if (!reply) return fail();
  const std::uint32_t allowed = to_device ? 0 : header.length;
  if (reply->length > allowed) return fail();
  if (reply->length > 0 && !net::receive_all(handle, request.buffer(), reply->length, timeout_ms)) return fail();
  if (net::has_unread_bytes(handle)) return fail();
  if (!to_device) request.set_length(reply->length);  // what the reader sent
  return reply->carried_out;
}

}  // namespace dactyl::link::platform
