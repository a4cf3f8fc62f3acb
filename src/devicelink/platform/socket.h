// The few stream-socket operations the virtual-reader client needs, one file
// per platform (POSIX sockets, Winsock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dactyl::link::net {

// A connected socket in the platform's handle form; nullptr when none.
using SocketHandle = void*;

// Both connects give up after `timeout_ms` of real time (a listener whose
// backlog is full never accepts).
SocketHandle connect_unix(const std::string& path, std::uint32_t timeout_ms);
SocketHandle connect_loopback_tcp(std::uint16_t port, std::uint32_t timeout_ms);
// Sends all `size` bytes within `timeout_ms` of real time (a peer that stops
// reading makes the send fail instead of blocking).
bool send_all(SocketHandle socket, const void* data, std::size_t size, std::uint32_t timeout_ms);
// Receives exactly `size` bytes within `timeout_ms` of real time.
bool receive_all(SocketHandle socket, void* data, std::size_t size, std::uint32_t timeout_ms);
// Whether bytes have arrived that nobody has read yet; never waits.
bool has_unread_bytes(SocketHandle socket);
// Breaks the connection so every later request on it fails.
void break_connection(SocketHandle socket);
bool close_socket(SocketHandle socket);
bool is_socket(SocketHandle handle);

}  // namespace dactyl::link::net
