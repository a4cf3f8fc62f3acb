#include "scripted_device.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "platform/dlr_wire.h"
#include "platform/text.h"
#include "transport/clock.h"

namespace dactyl::test {

namespace dlr = link::dlr;

Reply status_reply(std::uint8_t echo, std::uint8_t status, std::initializer_list<std::uint8_t> result) {
  Reply reply;
  reply.data = {echo, status, 0, 0, 0, 0, 0, 0};
  std::size_t i = 2;
  for (auto b : result)
    if (i < reply.data.size()) reply.data[i++] = b;
  return reply;
}

Reply data_reply(std::vector<std::uint8_t> data) {
  Reply reply;
  reply.data = std::move(data);
  return reply;
}

Reply failed_reply() {
  Reply reply;
  reply.carried_out = false;
  return reply;
}

Reply fault_reply(Reply::Fault fault) {
  Reply reply;
  reply.fault = fault;
  return reply;
}

namespace {

bool read_exact(int fd, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
  auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

Reply default_reply(const Request& request) {
  if (request.direction == 0) return Reply{};
  if (request.length == 8) return status_reply(request.code(), 1);
  return data_reply(std::vector<std::uint8_t>(request.length, 0));
}

}  // namespace

ScriptedDevice::ScriptedDevice(const std::filesystem::path& folder, std::string name, Transport transport)
    : entry_(folder / name) {
  if (transport == Transport::UnixSocket) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, entry_.c_str(), sizeof address.sun_path - 1);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    std::ofstream(entry_) << "tcp:127.0.0.1:" << ntohs(address.sin_port) << "\n";
  }
  ::listen(listener_, 8);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedDevice::~ScriptedDevice() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  for (int fd : connections_) ::close(fd);
  std::error_code error;
  std::filesystem::remove(entry_, error);
}

void ScriptedDevice::push(Reply reply) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(reply));
}

void ScriptedDevice::push(std::initializer_list<Reply> replies) {
  for (const auto& r : replies) push(r);
}

void ScriptedDevice::set_responder(std::function<Reply(const Request&)> responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

std::vector<Request> ScriptedDevice::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ScriptedDevice::wait_for_requests(std::size_t count, int timeout_ms) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return requests_.size() >= count; });
}

std::wstring ScriptedDevice::path() const { return link::from_utf8(entry_.string()); }

void ScriptedDevice::accept_loop() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

Reply ScriptedDevice::next_reply(const Request& request) {
  std::unique_lock lock(mutex_);
  requests_.push_back(request);
  arrived_.notify_all();
  if (!script_.empty()) {
    Reply reply = std::move(script_.front());
    script_.pop_front();
    return reply;
  }
  auto responder = responder_;
  lock.unlock();
  return responder ? responder(request) : default_reply(request);
}

void ScriptedDevice::serve(int fd) {
  for (;;) {
    std::array<std::uint8_t, dlr::kRequestHeaderSize> raw{};
    if (!read_exact(fd, raw.data(), raw.size())) return;
    auto header = dlr::RequestHeader::decode(raw.data());
    if (!header) return;
    Request request;
    request.command = header->command;
    request.direction = header->direction;
    request.length = header->length;
    request.timeout_seconds = header->timeout_seconds;
    request.time_ms = link::clock().now_ms();
    if (header->direction == 0 && header->length > 0) {
      request.data.resize(header->length);
      if (!read_exact(fd, request.data.data(), request.data.size())) return;
    }
    Reply reply = next_reply(request);
    if (reply.delay_ms > 0) link::clock().sleep_ms(reply.delay_ms);

    switch (reply.fault) {
      case Reply::Fault::NoReply:
        continue;  // the client times out and breaks the connection
      case Reply::Fault::Close:
        ::shutdown(fd, SHUT_RDWR);
        return;
      default:
        break;
    }
    dlr::ReplyHeader out;
    out.carried_out = reply.carried_out;
    if (header->direction == 1)
      reply.data.resize(std::min<std::size_t>(reply.data.size(), header->length));
    else
      reply.data.clear();
    out.length = static_cast<std::uint32_t>(reply.data.size());
    auto bytes = out.encode();
    if (reply.fault == Reply::Fault::WrongMagic) bytes[0] = 'X';
    if (reply.fault == Reply::Fault::Oversize) {
      out.length = header->length + 1;
      bytes = out.encode();
      reply.data.assign(out.length, 0xAB);
    }
    if (!write_all(fd, bytes.data(), bytes.size())) return;
    if (!reply.data.empty() && !write_all(fd, reply.data.data(), reply.data.size())) return;
  }
}

}  // namespace dactyl::test
