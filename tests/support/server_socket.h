// The serving side of a test reader: stream sockets that listen, accept and
// move bytes, one file per platform (POSIX sockets, Winsock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace dactyl::test::server {

// A socket of the platform (descriptor or SOCKET); kNoSocket when none.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// Whether the platform serves Unix-domain sockets to the library (not Windows).
bool has_unix_sockets();

Socket listen_unix(const std::filesystem::path& path);
// Listens on 127.0.0.1 at a free port, which `port` receives.
Socket listen_loopback_tcp(std::uint16_t& port);
// kNoSocket once the listener is closed.
Socket accept_connection(Socket listener);
bool read_exact(Socket socket, void* data, std::size_t size);
bool write_all(Socket socket, const void* data, std::size_t size);
// Ends the connection: a peer or a thread blocked reading it sees the end.
void hang_up(Socket socket);
// Closes a listener so that a blocked accept_connection returns.
void stop_listening(Socket listener);
void close_socket(Socket socket);

}  // namespace dactyl::test::server
