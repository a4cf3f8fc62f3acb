/*
 * Serves a fake reader on a local socket: an acceptor thread gives each connection a worker that
 * decodes request headers, records each request and writes a reply. One mutex guards the script,
 * responder, request log, connections and hang-up count, and one condition variable wakes waiters
 * on both requests and hang-ups. Queued replies are used first, then the responder, then a
 * default.
 */
#include "scripted_device.h"

#include <chrono>
#include <fstream>

#include "protocol/dlr_wire.h"
#include "protocol/text.h"
#include "transport/clock.h"

namespace dactyl::test {

namespace dlr = protocol::dlr;

// Result bytes fill positions 2..7 in order and any beyond the eighth byte are dropped, e.g. seven
// result bytes fill the block and the seventh is ignored.
ScriptedReply status_reply(std::uint8_t echo, std::uint8_t status, std::initializer_list<std::uint8_t> result) {
  ScriptedReply reply;
  reply.data = {echo, status, 0, 0, 0, 0, 0, 0};
  std::size_t i = 2;
  for (auto b : result)
    if (i < reply.data.size()) reply.data[i++] = b;
  return reply;
}

ScriptedReply data_reply(std::vector<std::uint8_t> data) {
  ScriptedReply reply;
  reply.data = std::move(data);
  return reply;
}

ScriptedReply failed_reply() {
  ScriptedReply reply;
  reply.carried_out = false;
  return reply;
}

ScriptedReply fault_reply(ScriptedReply::Fault fault) {
  ScriptedReply reply;
  reply.fault = fault;
  return reply;
}

namespace {

// Writes get an empty carried-out reply; an 8-byte read gets status 1 echoing the code, e.g. code
// 0x12 gives {0x12, 1, 0, ...}; other reads get that many zeros.
ScriptedReply default_reply(const RecordedRequest& request) {
  if (request.direction == 0) return ScriptedReply{};
  if (request.length == 8) return status_reply(request.code(), 1);
  return data_reply(std::vector<std::uint8_t>(request.length, 0));
}

}  // namespace

ScriptedDevice::ScriptedDevice(const std::filesystem::path& folder, std::string name, Transport transport)
    : entry_(folder / name) {
  // Falls back to loopback TCP where Unix sockets are unavailable; the entry file is written only
  // when listening succeeded, so a failed listener leaves no entry.
  if (transport == Transport::UnixSocket && server::has_unix_sockets()) {
    listener_ = server::listen_unix(entry_);
  } else {
    std::uint16_t port = 0;
    listener_ = server::listen_loopback_tcp(port);
    if (listener_ != server::kNoSocket) std::ofstream(entry_) << "tcp:127.0.0.1:" << port << "\n";
  }
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedDevice::~ScriptedDevice() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Hanging up each connection under the lock unblocks workers waiting in reads, and stopping_
    // makes the acceptor drop any connection arriving after this point.
    for (auto connection : connections_) server::hang_up(connection);
  }
  if (listener_ != server::kNoSocket) server::stop_listening(listener_);
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  for (auto connection : connections_) server::close_socket(connection);
  std::error_code error;
  std::filesystem::remove(entry_, error);
}

void ScriptedDevice::push(ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(reply));
}

void ScriptedDevice::push(std::initializer_list<ScriptedReply> replies) {
  for (const auto& r : replies) push(r);
}

void ScriptedDevice::set_responder(std::function<ScriptedReply(const RecordedRequest&)> responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

std::vector<RecordedRequest> ScriptedDevice::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ScriptedDevice::wait_for_requests(std::size_t count, int timeout_ms) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= count; });
}

bool ScriptedDevice::wait_for_hang_ups(std::size_t count, int timeout_ms) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return hang_ups_ >= count; });
}

std::wstring ScriptedDevice::path() const { return protocol::from_utf8(entry_.string()); }

void ScriptedDevice::accept_loop() {
  if (listener_ == server::kNoSocket) return;
  for (;;) {
    server::Socket connection = server::accept_connection(listener_);
    if (connection == server::kNoSocket) return;
    // stopping_ is read under the lock the destructor sets it with, so a connection accepted
    // during shutdown is closed instead of getting a worker.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      server::close_socket(connection);
      return;
    }
    connections_.push_back(connection);
    workers_.emplace_back([this, connection] { serve(connection); });
  }
}

ScriptedReply ScriptedDevice::next_reply(const RecordedRequest& request) {
  std::unique_lock lock(mutex_);
  requests_.push_back(request);
  arrived_.notify_all();
  if (!script_.empty()) {
    ScriptedReply reply = std::move(script_.front());
    script_.pop_front();
    return reply;
  }
  // The responder is copied and called with the lock released, so it may call push or requests on
  // this device without deadlocking.
  auto responder = responder_;
  lock.unlock();
  return responder ? responder(request) : default_reply(request);
}

// Counts the connection as hung up whatever ended it (host close, bad header, failed write or a
// Close fault) and wakes wait_for_hang_ups.
void ScriptedDevice::serve(server::Socket connection) {
  serve_requests(connection);
  std::lock_guard lock(mutex_);
  ++hang_ups_;
  arrived_.notify_all();
}

void ScriptedDevice::serve_requests(server::Socket connection) {
  for (;;) {
    std::array<std::uint8_t, dlr::kRequestHeaderSize> raw{};
    if (!server::read_exact(connection, raw.data(), raw.size())) return;
    auto header = dlr::RequestHeader::decode(raw.data());
    if (!header) return;
    RecordedRequest request;
    request.command = header->command;
    request.direction = header->direction;
    request.length = header->length;
    request.timeout_seconds = header->timeout_seconds;
    request.time_ms = link::clock().now_ms();
    if (header->direction == 0 && header->length > 0) {
      request.data.resize(header->length);
      if (!server::read_exact(connection, request.data.data(), request.data.size())) return;
    }
    ScriptedReply reply = next_reply(request);
    // The delay goes through the library clock, so under a FakeClock it advances fake time instead
    // of waiting it out.
    if (reply.delay_ms > 0) link::clock().sleep_ms(reply.delay_ms);

    switch (reply.fault) {
      case ScriptedReply::Fault::NoReply: continue;  // the client times out and breaks the connection
      case ScriptedReply::Fault::Close: server::hang_up(connection); return;
      default: break;
    }
    dlr::ReplyHeader out;
    out.carried_out = reply.carried_out;
    // Read replies are cut to the requested length, e.g. 16 scripted bytes for an 8-byte request
    // send 8; write replies send no data.
    if (header->direction == 1) reply.data.resize(std::min<std::size_t>(reply.data.size(), header->length));
    else reply.data.clear();
    out.length = static_cast<std::uint32_t>(reply.data.size());
    auto bytes = out.encode();
    if (reply.fault == ScriptedReply::Fault::WrongMagic) bytes[0] = 'X';
    // The header is rewritten to claim one byte more than was asked, and that many filler bytes
    // follow it.
    if (reply.fault == ScriptedReply::Fault::Oversize) {
      out.length = header->length + 1;
      bytes = out.encode();
      reply.data.assign(out.length, 0xAB);
    }
    std::vector<std::uint8_t> wire(bytes.begin(), bytes.end());
    wire.insert(wire.end(), reply.data.begin(), reply.data.end());
    if (reply.fault == ScriptedReply::Fault::Duplicate) wire.insert(wire.end(), wire.begin(), wire.end());
    // A failed write ends this connection's loop, which then counts as a hang-up.
    if (!server::write_all(connection, wire.data(), wire.size())) return;
  }
}

}  // namespace dactyl::test
