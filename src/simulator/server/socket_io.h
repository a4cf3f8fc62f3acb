// The few stream-socket operations the virtual reader's server and its
// control client need: socket_io_posix.cpp, or socket_io_windows.cpp (loopback
// TCP only; a descriptor there is a SOCKET, which fits an int).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "simulator/card/unique_fd.h"

namespace dactyl::sim::net {

// A listening socket; `error` says why when it is not valid.
UniqueFd listen_unix(const std::string& path, std::string* error);
// Listens on 127.0.0.1 at a port the system picks; `port` receives it.
UniqueFd listen_loopback(std::uint16_t* port, std::string* error);

// The next connection (TCP ones without send delay); invalid, with errno
// set, when accept failed (also once the listener was shut down).
UniqueFd accept_connection(int listener);
// Whether a connection waits on the listener to be accepted (no waiting).
bool connection_pending(int listener);

UniqueFd connect_unix(const std::string& path, std::string* error);
UniqueFd connect_loopback(std::uint16_t port, std::string* error);

// Blocking; false when the peer went away (or the socket was shut down).
bool read_exact(int fd, void* data, std::size_t size);
bool write_all(int fd, const void* data, std::size_t size);

enum class ReadOutcome { Done, Closed, TimedOut };
// As read_exact, but gives up at `deadline`.
ReadOutcome read_exact_until(int fd, void* data, std::size_t size, std::chrono::steady_clock::time_point deadline);

// One line without its end, at most max_length characters; nullopt on EOF
// before a line end, or when the line is longer (then *too_long is set).
// Waiting for a line's first character takes as long as the peer likes; with
// a nonzero `finish_within`, the rest must follow within that time (else nullopt).
std::optional<std::string> read_line(int fd, std::size_t max_length, bool* too_long = nullptr,
                                     std::chrono::milliseconds finish_within = std::chrono::milliseconds(0));

// A send that cannot proceed for `timeout` fails (write_all returns false).
void set_send_timeout(int fd, std::chrono::milliseconds timeout);
// A receive that gets nothing for `timeout` fails (read_exact returns false).
void set_receive_timeout(int fd, std::chrono::milliseconds timeout);

// Wakes every blocked call on the socket and makes later ones fail.
void shut_down(int fd);

}  // namespace dactyl::sim::net
