/*
 * POSIX stream sockets for the virtual-reader client: Unix-domain and loopback TCP connects,
 * deadline-bounded sends and receives, and checks on a handle. Both connects go through
 * connect_address, which leaves the socket non-blocking, so every later wait goes through
 * wait_ready's poll. Each send or receive fixes one steady-clock deadline at its start, so all the
 * pieces of a transfer share one time-out. Handles are descriptors cast as in posix_fd.h, moved
 * above 0–2 so that none reads as null.
 */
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

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, steady_clock::time_point deadline) {
  for (;;) {
    // A passed deadline gives a negative count; with under 1 ms left the count truncates to 0, and
    // poll still checks readiness once without waiting.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left < 0) return false;
    pollfd pfd{fd, events, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left));
    // On EINTR the remaining time is recomputed and poll runs again; a time-out or any other error
    // returns false.
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// The socket stays non-blocking: every wait on it goes through poll() with a deadline.
SocketHandle connect_address(int family, const sockaddr* address, socklen_t size, std::uint32_t timeout_ms) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  bool connected = ::connect(fd, address, size) == 0;
  if (!connected && (errno == EINPROGRESS || errno == EAGAIN || errno == EINTR)) {
    // A Unix socket whose backlog is full answers EAGAIN: ask again until the deadline.
    while (!connected && errno == EAGAIN && family == AF_UNIX) {
      if (steady_clock::now() >= deadline) break;
      ::poll(nullptr, 0, 10);
      connected = ::connect(fd, address, size) == 0;
    }
    // When the retry loop ran out of time, errno is still EAGAIN and this wait is skipped;
    // otherwise the pending connect's outcome is read from SO_ERROR once the socket turns
    // writable.
    if (!connected && errno != EAGAIN && wait_ready(fd, POLLOUT, deadline)) {
      int error = 0;
      socklen_t length = sizeof error;
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  if (!connected) {
    ::close(fd);
    return nullptr;
  }
  if (family == AF_INET) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  // If the descriptor cannot be moved, the original has already been closed, so nullptr is all
  // that is left.
  int kept = posix::keep_above_std_streams(fd);
  return kept < 0 ? nullptr : posix::to_handle(kept);
}

}  // namespace

SocketHandle connect_unix(const std::string& path, std::uint32_t timeout_ms) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy includes the terminating NUL, so a path as long as sun_path or longer is refused.
  if (path.size() >= sizeof address.sun_path) return nullptr;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return connect_address(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof address, timeout_ms);
}

SocketHandle connect_loopback_tcp(std::uint16_t port, std::uint32_t timeout_ms) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect_address(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address, timeout_ms);
}

bool send_all(SocketHandle socket, const void* data, std::size_t size, std::uint32_t timeout_ms) {
  int fd = posix::to_fd(socket);
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return false;
      continue;
    }
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool receive_all(SocketHandle socket, void* data, std::size_t size, std::uint32_t timeout_ms) {
  int fd = posix::to_fd(socket);
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    if (!wait_ready(fd, POLLIN, deadline)) return false;
    ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // A return of 0 means the peer closed, so fewer than size bytes can ever arrive.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool has_unread_bytes(SocketHandle socket) {
  char byte = 0;
  // MSG_PEEK leaves the byte in place; a peer that has closed returns 0 and counts as nothing
  // unread.
  return ::recv(posix::to_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void break_connection(SocketHandle socket) { ::shutdown(posix::to_fd(socket), SHUT_RDWR); }

bool close_socket(SocketHandle socket) { return posix::close_handle(socket); }

bool is_socket(SocketHandle handle) {
  struct stat info {};
  // A closed descriptor fails fstat, and a device descriptor fails S_ISSOCK; both read as not a
  // socket.
  return handle != nullptr && ::fstat(posix::to_fd(handle), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace dactyl::link::net
