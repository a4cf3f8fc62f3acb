/*
 * Implements the socket helpers with POSIX calls. bound_listener makes, binds and starts listening
 * on a stream socket of either family, and listen_unix and listen_loopback_tcp only fill in the
 * address. read_exact and write_all then loop until the whole buffer has moved. hang_up ends a
 * connection but leaves its descriptor open for a later close_socket, while stop_listening both
 * shuts down and closes a listener.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server_socket.h"

namespace dactyl::test::server {

namespace {
// Narrows back to int, which holds because every Socket made here came from an int descriptor.
int fd_of(Socket socket) { return static_cast<int>(socket); }

Socket bound_listener(int family, const sockaddr* address, socklen_t size) {
  // SOCK_CLOEXEC keeps the descriptor out of any program started with exec.
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  // A failed bind or listen closes the descriptor before returning kNoSocket, and the backlog is 8
  // pending connections.
  if (::bind(fd, address, size) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}
}  // namespace

bool has_unix_sockets() { return true; }

Socket listen_unix(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path plus its terminating NUL must fit sun_path, so a path exactly as long as sun_path is
  // refused.
  if (text.size() >= sizeof address.sun_path) return kNoSocket;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return bound_listener(AF_UNIX, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

Socket listen_loopback_tcp(std::uint16_t& port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The value-initialised address leaves the port at 0, so the system picks a free port, which
  // getsockname then reports.
  Socket listener = bound_listener(AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (listener == kNoSocket) return kNoSocket;
  socklen_t size = sizeof address;
  ::getsockname(fd_of(listener), reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return listener;
}

Socket accept_connection(Socket listener) {
  for (;;) {
    int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    // Interrupted calls are retried; any other error, such as the one after the listener is
    // closed, gives kNoSocket.
    if (errno != EINTR) return kNoSocket;
  }
}

bool read_exact(Socket socket, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd_of(socket), p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed before size bytes arrived, so a short message counts as a
    // failure.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(Socket socket, const void* data, std::size_t size) {
  auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    ssize_t n = ::send(fd_of(socket), p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void hang_up(Socket socket) { ::shutdown(fd_of(socket), SHUT_RDWR); }

void stop_listening(Socket listener) {
  ::shutdown(fd_of(listener), SHUT_RDWR);
  ::close(fd_of(listener));
}

void close_socket(Socket socket) { ::close(fd_of(socket)); }

}  // namespace dactyl::test::server
