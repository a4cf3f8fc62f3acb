#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/posix_fd.h"
#include "platform/socket.h"

namespace dactyl::link::net {

namespace {

SocketHandle connect_address(int family, const sockaddr* address, socklen_t size) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (::connect(fd, address, size) != 0) {
    ::close(fd);
    return nullptr;
  }
  if (family == AF_INET) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  int kept = posix::keep_above_std_streams(fd);
  return kept < 0 ? nullptr : posix::to_handle(kept);
}

}  // namespace

SocketHandle connect_unix(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return connect_address(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

SocketHandle connect_loopback_tcp(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect_address(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

bool send_all(SocketHandle socket, const void* data, std::size_t size) {
  int fd = posix::to_fd(socket);
  auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool receive_all(SocketHandle socket, void* data, std::size_t size, std::uint32_t timeout_ms) {
  using namespace std::chrono;
  int fd = posix::to_fd(socket);
  auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left < 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void break_connection(SocketHandle socket) { ::shutdown(posix::to_fd(socket), SHUT_RDWR); }

bool close_socket(SocketHandle socket) { return posix::close_handle(socket); }

bool is_socket(SocketHandle handle) {
  struct stat info {};
  return handle != nullptr && ::fstat(posix::to_fd(handle), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace dactyl::link::net
