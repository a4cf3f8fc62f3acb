/*
 * Implements the same helpers over Winsock, which needs WSAStartup before use. winsock_ready runs
 * it on first use, and listen_loopback_tcp is the only function here that calls it, so a listener
 * must be created before the other calls. Unix-domain sockets are reported absent, and listen_unix
 * always fails. Reads and writes move at most kMaxPiece bytes per call because recv and send take
 * an int length.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>

#include "server_socket.h"

namespace dactyl::test::server {

namespace {

bool winsock_ready() {
  // The function-local static runs the startup once, even across threads, and keeps the result, so
  // a failed startup is never retried.
  static const bool ready = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

SOCKET socket_of(Socket socket) { return static_cast<SOCKET>(socket); }
// INVALID_SOCKET maps to kNoSocket, so callers test one sentinel on both platforms.
Socket from_socket(SOCKET socket) { return socket == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(socket); }

// With 1 MiB per call, the length cast to int cannot overflow.
constexpr std::size_t kMaxPiece = 1u << 20;

}  // namespace

bool has_unix_sockets() { return false; }

Socket listen_unix(const std::filesystem::path&) { return kNoSocket; }

Socket listen_loopback_tcp(std::uint16_t& port) {
  if (!winsock_ready()) return kNoSocket;
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return kNoSocket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  // getsockname takes the buffer size as an in-out int.
  int size = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::closesocket(listener);
    return kNoSocket;
  }
  port = ::ntohs(address.sin_port);
  return from_socket(listener);
}

// Once stop_listening closes the listener, a blocked accept fails and returns kNoSocket.
Socket accept_connection(Socket listener) { return from_socket(::accept(socket_of(listener), nullptr, nullptr)); }

bool read_exact(Socket socket, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const int n = ::recv(socket_of(socket), p, static_cast<int>(std::min(size, kMaxPiece)), 0);
    // Zero is a closed peer and a negative value is an error; both end the loop with false, since
    // this loop has no EINTR retry.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(Socket socket, const void* data, std::size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const int n = ::send(socket_of(socket), p, static_cast<int>(std::min(size, kMaxPiece)), 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A shutdown alone does not wake a thread blocked in recv on Windows (nor
// under Wine); cancelling the socket's pending I/O does.
void hang_up(Socket socket) {
  ::shutdown(socket_of(socket), SD_BOTH);
  ::CancelIoEx(reinterpret_cast<HANDLE>(socket_of(socket)), nullptr);
}

// On this platform, closing the socket is what wakes a blocked accept.
void stop_listening(Socket listener) { ::closesocket(socket_of(listener)); }

void close_socket(Socket socket) { ::closesocket(socket_of(socket)); }

}  // namespace dactyl::test::server
