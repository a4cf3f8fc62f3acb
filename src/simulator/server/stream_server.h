// Accepts connections on a listening socket and serves each on its own
// thread until the server is stopped, which breaks every open connection.
//
// It keeps accepting whatever happens: a failed accept (out of descriptors,
// out of memory) is retried after a short pause, and connections beyond
// the cap are closed at once, so one flood of clients neither silences the
// server for good nor makes it hold an unbounded number of threads. A
// connection's descriptor is closed by its own thread as soon as it is
// served, and finished threads are joined on every turn of the acceptor,
// also while accept fails. When a new connection needs room (the cap is
// reached, or accept runs out of descriptors while one waits), the
// connection that has waited longest for its peer's next request is closed,
// if that wait is longer than the idle limit.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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
// A connection that has waited this long for its peer's next request gives
// its place up to a new one when the endpoint has no room. A host keeps its
// reader open between operations, so a connection is never closed for idling alone.
inline constexpr std::chrono::milliseconds kDefaultIdleLimit{60'000};
// Pauses between attempts after accept failed: from the first up to the last.
inline constexpr std::chrono::milliseconds kAcceptRetryFirst{50};
inline constexpr std::chrono::milliseconds kAcceptRetryLast{1000};

// What a connection tells its endpoint: whether it is waiting for the peer's
// next request (and since when), or busy with one.
class ConnectionIdle {
 public:
  void waiting();  // the peer has sent nothing since now, or since the wait already under way began
  void working();  // a request (or line) has begun
  // How long it has been waiting; negative while it is working.
  std::chrono::nanoseconds waited() const;

 private:
  static constexpr std::int64_t kWorking = -1;
  std::atomic<std::int64_t> since_ns_{kWorking};
};

struct StreamServerOptions {
  std::size_t max_connections = kDefaultMaxConnections;
  // A connection idle this long makes room for a new one when there is none.
  std::chrono::milliseconds idle_limit = kDefaultIdleLimit;
  // Problems worth a line (accept failing, the cap reached); once per episode.
  std::function<void(const std::string&)> report;
  // How a connection is taken from the listener: invalid with errno set on
  // failure. Tests put a failing one in; the default is net::accept_connection.
  std::function<UniqueFd(int listener)> accept;
  // Told a connection refused for want of room, just before it is closed:
  // `why` says the endpoint is busy with other connections and when room
  // frees up, for an endpoint whose peer reads text (the control channel).
  std::function<void(int fd, const std::string& why)> refused;
};

class StreamServer {
 public:
  // Runs on the connection's thread; returns when the connection is done.
  // It marks the waits for the peer's next request through `idle`.
  using Serve = std::function<void(int fd, ConnectionIdle& idle)>;

  StreamServer(UniqueFd listener, Serve serve, StreamServerOptions options = {});
  ~StreamServer();  // stop()
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  // Stops accepting, shuts every connection down and waits for their threads.
  void stop();

 private:
  struct Connection {
    UniqueFd fd;  // closed by the connection's thread when it is done (under mutex_)
    std::thread thread;
    ConnectionIdle idle;
    bool done = false;
    bool evicted = false;  // shut down to make room; no longer counts
  };
  void accept_loop();
  void reap_finished();           // with mutex_ held
  bool evict_longest_idle();      // with mutex_ held; whether one was shut down
  std::size_t counted() const;    // with mutex_ held: connections that hold a place
  std::string busy_text() const;  // with mutex_ held: why a new connection finds no room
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
