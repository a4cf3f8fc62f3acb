// Winsock for the virtual reader's server. Windows readers are reached over
// loopback TCP only (Wine has no AF_UNIX); a SOCKET is kept in an int, which
// holds every handle value Windows hands out.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

#include "simulator/server/socket_io.h"

namespace dactyl::sim::net {

namespace {

constexpr int kBacklog = 16;
// Largest piece handed to one send or recv call, whose lengths are int.
constexpr std::size_t kMaxPiece = 1u << 20;

// One Winsock session for the process, started on first use and never ended.
bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

SOCKET to_socket(int fd) { return static_cast<SOCKET>(static_cast<unsigned int>(fd)); }
int to_fd(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket); }

UniqueFd fail(std::string* error, const std::string& what, int code = ::WSAGetLastError()) {
  if (error) *error = what + ": " + std::system_category().message(code);
  return UniqueFd{};
}

// Winsock's failures as the errno values the server reports.
int errno_of(int code) {
  switch (code) {
    case WSAEMFILE: return EMFILE;
    case WSAENOBUFS: return ENOBUFS;
    case WSAECONNABORTED: return ECONNABORTED;
    case WSAEINTR: return EINTR;
    default: return EBADF;
  }
}

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  address.sin_port = ::htons(port);
  return address;
}

SOCKET new_socket() {
  if (!winsock_ready()) return INVALID_SOCKET;
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Like SOCK_CLOEXEC: processes started meanwhile do not inherit it.
  if (socket != INVALID_SOCKET) ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  return socket;
}

void no_delay(SOCKET socket) {
  BOOL one = TRUE;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// Listeners that were shut down. Winsock's shutdown does not wake a blocked
// accept, so shut_down marks the listener and connects to it once: accept
// returns that connection, sees the mark and fails as on POSIX.
std::mutex stopped_mutex;
std::set<SOCKET> stopped_listeners;

bool listening(SOCKET socket) {
  BOOL value = FALSE;
  int size = sizeof value;
  return ::getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&value), &size) == 0 && value;
}

bool take_stop_mark(SOCKET listener) {
  std::lock_guard lock(stopped_mutex);
  return stopped_listeners.erase(listener) > 0;
}

}  // namespace

UniqueFd listen_unix(const std::string& path, std::string* error) {
  if (error) *error = "no Unix sockets on Windows for " + path + " (use a tcp:127.0.0.1:PORT reader)";
  return UniqueFd{};
}

UniqueFd listen_loopback(std::uint16_t* port, std::string* error) {
  SOCKET socket = new_socket();
  if (socket == INVALID_SOCKET) return fail(error, "socket");
  UniqueFd fd(to_fd(socket));
  auto address = loopback_address(0);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail(error, "cannot bind 127.0.0.1");
  int size = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return fail(error, "getsockname");
  if (::listen(socket, kBacklog) != 0) return fail(error, "cannot listen on 127.0.0.1");
  *port = ::ntohs(address.sin_port);
  return fd;
}

UniqueFd accept_connection(int listener) {
  const SOCKET socket = to_socket(listener);
  for (;;) {
    if (take_stop_mark(socket)) {
      errno = EBADF;
      return UniqueFd{};
    }
    SOCKET accepted = ::accept(socket, nullptr, nullptr);
    const int code = ::WSAGetLastError();
    if (take_stop_mark(socket)) {
      if (accepted != INVALID_SOCKET) ::closesocket(accepted);
      errno = EBADF;
      return UniqueFd{};
    }
    if (accepted != INVALID_SOCKET) {
      ::SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
      no_delay(accepted);
      return UniqueFd(to_fd(accepted));
    }
    if (code != WSAEINTR && code != WSAECONNRESET && code != WSAECONNABORTED) {
      errno = errno_of(code);
      return UniqueFd{};
    }
  }
}

bool connection_pending(int listener) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(to_socket(listener), &set);
  timeval none{0, 0};
  return ::select(0, &set, nullptr, nullptr, &none) > 0;
}

UniqueFd connect_unix(const std::string& path, std::string* error) {
  if (error) *error = "no Unix sockets on Windows for " + path;
  return UniqueFd{};
}

UniqueFd connect_loopback(std::uint16_t port, std::string* error) {
  SOCKET socket = new_socket();
  if (socket == INVALID_SOCKET) return fail(error, "socket");
  UniqueFd fd(to_fd(socket));
  auto address = loopback_address(port);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail(error, "cannot connect to 127.0.0.1:" + std::to_string(port));
  no_delay(socket);
  return fd;
}

bool read_exact(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const int n = ::recv(to_socket(fd), p, static_cast<int>(std::min(size, kMaxPiece)), 0);
    if (n < 0 && ::WSAGetLastError() == WSAEINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const int n = ::send(to_socket(fd), p, static_cast<int>(std::min(size, kMaxPiece)), 0);
    if (n < 0 && ::WSAGetLastError() == WSAEINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

ReadOutcome read_exact_until(int fd, void* data, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  auto* p = static_cast<char*>(data);
  const SOCKET socket = to_socket(fd);
  while (size > 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return ReadOutcome::TimedOut;
    const auto wait_ms = std::min<std::int64_t>(left, 60'000);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval wait{static_cast<long>(wait_ms / 1000), static_cast<long>((wait_ms % 1000) * 1000)};
    const int ready = ::select(0, &set, nullptr, nullptr, &wait);
    if (ready < 0 && ::WSAGetLastError() != WSAEINTR) return ReadOutcome::Closed;
    if (ready <= 0) continue;  // interrupted, or a minute passed: look at the deadline again
    // Readable: this recv does not block.
    const int n = ::recv(socket, p, static_cast<int>(std::min(size, kMaxPiece)), 0);
    if (n < 0 && ::WSAGetLastError() == WSAEINTR) continue;
    if (n <= 0) return ReadOutcome::Closed;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return ReadOutcome::Done;
}

void set_send_timeout(int fd, std::chrono::milliseconds timeout) {
  const DWORD ms = static_cast<DWORD>(timeout.count());
  ::setsockopt(to_socket(fd), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}

void set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
  const DWORD ms = static_cast<DWORD>(timeout.count());
  ::setsockopt(to_socket(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}

void shut_down(int fd) {
  const SOCKET socket = to_socket(fd);
  if (!listening(socket)) {
    ::shutdown(socket, SD_BOTH);
    // A receive already blocked in another thread does not always wake on
    // shutdown (Wine's never does): cancelling the socket's pending I/O ends
    // it with an error, as shutdown does on POSIX.
    ::CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
    return;
  }
  {
    std::lock_guard lock(stopped_mutex);
    stopped_listeners.insert(socket);
  }
  sockaddr_in address{};
  int size = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
  SOCKET waker = new_socket();
  if (waker == INVALID_SOCKET) return;
  ::connect(waker, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::closesocket(waker);
}

}  // namespace dactyl::sim::net
