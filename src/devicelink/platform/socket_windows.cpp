// Winsock for the virtual-reader client. On Windows virtual readers are
// reached over loopback TCP only: Wine has no AF_UNIX, and the entries the
// library lists there are "tcp:127.0.0.1:PORT" files.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/socket.h"

namespace dactyl::link::net {

namespace {

// One Winsock session for the process, started on first use. It is never
// ended: WSACleanup from a DLL's unload would run under the loader lock.
bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

SOCKET to_socket(SocketHandle handle) { return static_cast<SOCKET>(reinterpret_cast<std::uintptr_t>(handle)); }
SocketHandle to_handle(SOCKET socket) { return reinterpret_cast<SocketHandle>(static_cast<std::uintptr_t>(socket)); }

// Largest piece handed to one send or recv call, whose lengths are int.
constexpr std::size_t kMaxPiece = 1u << 20;

// Waits until the socket can be written (or read) or the deadline passes.
bool wait_ready(SOCKET socket, bool for_writing, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  const auto left = duration_cast<microseconds>(deadline - steady_clock::now()).count();
  if (left < 0) return false;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(socket, &failed);
  timeval wait{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
  const int ready =
      for_writing ? ::select(0, nullptr, &set, &failed, &wait) : ::select(0, &set, nullptr, nullptr, &wait);
  return ready > 0 && FD_ISSET(socket, &set);
}

}  // namespace

SocketHandle connect_unix(const std::string&, std::uint32_t) { return nullptr; }

// The socket stays non-blocking: every wait on it goes through select() with a deadline.
SocketHandle connect_loopback_tcp(std::uint16_t port, std::uint32_t timeout_ms) {
  if (!winsock_ready()) return nullptr;
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) return nullptr;
  // Like SOCK_CLOEXEC: processes the host starts do not inherit the reader.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  u_long non_blocking = 1;
  ::ioctlsocket(socket, FIONBIO, &non_blocking);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!connected && ::WSAGetLastError() == WSAEWOULDBLOCK && wait_ready(socket, true, deadline)) {
    int error = 0;
    int length = sizeof error;
    connected = ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0;
  }
  if (!connected) {
    ::closesocket(socket);
    return nullptr;
  }
  BOOL one = TRUE;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return to_handle(socket);
}

bool send_all(SocketHandle handle, const void* data, std::size_t size, std::uint32_t timeout_ms) {
  const SOCKET socket = to_socket(handle);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const int n = ::send(socket, p, static_cast<int>(std::min(size, kMaxPiece)), 0);
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) {
      if (!wait_ready(socket, true, deadline)) return false;
      continue;
    }
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool receive_all(SocketHandle handle, void* data, std::size_t size, std::uint32_t timeout_ms) {
  using namespace std::chrono;
  const SOCKET socket = to_socket(handle);
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const auto left = duration_cast<microseconds>(deadline - steady_clock::now()).count();
    if (left < 0) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval wait{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
    const int ready = ::select(0, &readable, nullptr, nullptr, &wait);
    if (ready <= 0) return false;
    const int n = ::recv(socket, p, static_cast<int>(std::min(size, kMaxPiece)), 0);
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool has_unread_bytes(SocketHandle handle) {
  u_long waiting = 0;
  return ::ioctlsocket(to_socket(handle), FIONREAD, &waiting) == 0 && waiting > 0;
}

void break_connection(SocketHandle handle) { ::shutdown(to_socket(handle), SD_BOTH); }

bool close_socket(SocketHandle handle) { return handle != nullptr && ::closesocket(to_socket(handle)) == 0; }

// A device HANDLE and a SOCKET share one number space; only a socket
// answers a socket option.
bool is_socket(SocketHandle handle) {
  if (handle == nullptr || !winsock_ready()) return false;
  int type = 0;
  int size = sizeof type;
  return ::getsockopt(to_socket(handle), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0;
}

}  // namespace dactyl::link::net
