/*
 * Blocking POSIX socket helpers for the simulator's server. They open listeners on a Unix path or
 * on a loopback TCP port the kernel picks, accept and connect, and move whole buffers. Every
 * socket is created close-on-exec, and TCP sockets get TCP_NODELAY. Setup calls return an empty
 * UniqueFd on failure and, when `error` is non-null, put an errno-based message in it. I/O calls
 * report only true/false or a ReadOutcome. read_exact_until bounds a read by a steady-clock
 * deadline using poll, and shut_down breaks a socket so that calls blocked on it return.
 */
#include "simulator/server/socket_io.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dactyl::sim::net {

namespace {

// Length of the kernel's queue of connections that have not yet been accepted, passed to every
// listen call here.
constexpr int kBacklog = 16;

// errno is read before the caller's UniqueFd goes out of scope, so closing that socket cannot
// change the message.
UniqueFd fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
  return UniqueFd{};
}

std::optional<sockaddr_un> unix_address(const std::string& path, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path plus its terminating NUL. With Linux's 108-byte sun_path, 107
  // characters is the longest path accepted.
  if (path.size() >= sizeof address.sun_path) {
    if (error)
      *error = "the socket path " + path + " is longer than " + std::to_string(sizeof address.sun_path - 1) +
               " bytes (use --tcp or a shorter folder)";
    return std::nullopt;
  }
  // Copies the NUL as well; bind and connect are given the whole struct's size.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Disables Nagle batching so small frames go out at once. A setsockopt failure is ignored and
// leaves the socket working with the default behaviour.
void no_delay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

UniqueFd listen_unix(const std::string& path, std::string* error) {
  auto address = unix_address(path, error);
  if (!address) return UniqueFd{};
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(error, "socket");
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return fail(error, "cannot bind " + path);
  if (::listen(fd.get(), kBacklog) != 0) return fail(error, "cannot listen on " + path);
  return fd;
}

UniqueFd listen_loopback(std::uint16_t* port, std::string* error) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(error, "socket");
  // Port 0 lets the kernel choose a free port; getsockname reads the chosen one back into
  // `address`.
  auto address = loopback_address(0);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail(error, "cannot bind 127.0.0.1");
  socklen_t size = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return fail(error, "getsockname");
  if (::listen(fd.get(), kBacklog) != 0) return fail(error, "cannot listen on 127.0.0.1");
  *port = ntohs(address.sin_port);
  return fd;
}

UniqueFd accept_connection(int listener) {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    // accept4 sets close-on-exec atomically, so a process started by another thread in the
    // meantime cannot inherit the socket.
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
    if (fd >= 0) {
      // Only TCP peers get TCP_NODELAY; Unix sockets have no Nagle delay.
      if (peer.ss_family == AF_INET) no_delay(fd);
      return UniqueFd(fd);
    }
    // EINTR and a client that vanished before being accepted (ECONNABORTED) loop back to accept.
    // Any other error returns empty and leaves errno for the caller, which StreamServer reads.
    if (errno != EINTR && errno != ECONNABORTED) return UniqueFd{};  // errno says why
  }
}

UniqueFd connect_unix(const std::string& path, std::string* error) {
  auto address = unix_address(path, error);
  if (!address) return UniqueFd{};
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(error, "socket");
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return fail(error, "cannot connect to " + path);
  return fd;
}

UniqueFd connect_loopback(std::uint16_t port, std::string* error) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(error, "socket");
  auto address = loopback_address(port);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail(error, "cannot connect to 127.0.0.1:" + std::to_string(port));
  no_delay(fd.get());
  return fd;
}

// Returns false on end of stream (recv gives 0) or on an error, including a receive timeout. Bytes
// read before that stay in `data`. A size of 0 returns true without calling recv.
bool read_exact(int fd, void* data, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE and
    // ending the process.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

ReadOutcome read_exact_until(int fd, void* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    // Rounding up keeps 0.4 ms left as a 1 ms wait. Truncating would give 0 and report TimedOut
    // before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return ReadOutcome::TimedOut;
    pollfd readable{fd, POLLIN, 0};
    // Each wait is capped at 60 s, which also fits poll's int. A deadline 150 s away polls 60 s,
    // 60 s, then 30 s.
    const int ready = ::poll(&readable, 1, static_cast<int>(std::min<std::int64_t>(left, 60'000)));
    // A poll error other than EINTR ends the read as Closed.
    if (ready < 0 && errno != EINTR) return ReadOutcome::Closed;
    if (ready <= 0) continue;  // interrupted, or a minute passed: look at the deadline again
    // MSG_DONTWAIT keeps recv from blocking if the readable data is gone by now; EAGAIN then
    // returns to poll. A hang-up also wakes poll, and recv then returns 0, which ends the read as
    // Closed.
    const ssize_t n = ::recv(fd, p, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return ReadOutcome::Closed;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return ReadOutcome::Done;
}

void set_send_timeout(int fd, std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  // Splits milliseconds into a timeval: 2500 ms becomes {2, 500000}. A zero timeout means a send
  // never times out.
  timeval value{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

void set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  // Once set, a blocked recv fails with EAGAIN after the timeout, and read_exact then returns
  // false.
  timeval value{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

bool connection_pending(int listener) {
  pollfd entry{listener, POLLIN, 0};
  // A zero timeout only checks without waiting. A poll error counts as nothing pending.
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

// A recv blocked on another thread returns 0 and later sends fail. The descriptor itself stays
// open for its owner to close.
void shut_down(int fd) { ::shutdown(fd, SHUT_RDWR); }

}  // namespace dactyl::sim::net
