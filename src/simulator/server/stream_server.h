// Accepts connections on a listening socket and serves each on its own
// thread until the server is stopped, which breaks every open connection.
//
// It keeps accepting whatever happens: a failed accept (out of descriptors,
// out of memory) is retried after a short pause, and connections beyond
// the cap are closed at once, so one flood of clients neither silences the
// server for good nor makes it hold an unbounded number of threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "simulator/card/unique_fd.h"

namespace dactyl::sim {

// Connections one endpoint serves at once; the library opens one per handle.
inline constexpr std::size_t kDefaultMaxConnections = 32;
// Pauses between attempts after accept failed: from the first up to the last.
inline constexpr std::chrono::milliseconds kAcceptRetryFirst{50};
inline constexpr std::chrono::milliseconds kAcceptRetryLast{1000};

struct StreamServerOptions {
  std::size_t max_connections = kDefaultMaxConnections;
  // Problems worth a line (accept failing, the cap reached); once per episode.
  std::function<void(const std::string&)> report;
  // How a connection is taken from the listener: invalid with errno set on
  // failure. Tests put a failing one in; the default is net::accept_connection.
  std::function<UniqueFd(int listener)> accept;
};

class StreamServer {
 public:
  // Runs on the connection's thread; returns when the connection is done.
  using Serve = std::function<void(int fd)>;

  StreamServer(UniqueFd listener, Serve serve, StreamServerOptions options = {});
  ~StreamServer();  // stop()
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  // Stops accepting, shuts every connection down and waits for their threads.
  void stop();

 private:
  struct Connection {
    UniqueFd fd;
    std::thread thread;
    bool done = false;
  };
  void accept_loop();
  void reap_finished();  // with mutex_ held
  void report(const std::string& text) const;

  UniqueFd listener_;
  Serve serve_;
  StreamServerOptions options_;
  std::mutex mutex_;
  std::condition_variable stopped_;  // wakes the acceptor from its pause
  std::list<Connection> connections_;
  bool stopping_ = false;
  std::thread acceptor_;
};

}  // namespace dactyl::sim
