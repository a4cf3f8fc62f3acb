// Accepts connections on a listening socket and serves each on its own
// thread until the server is stopped, which breaks every open connection.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "simulator/card/unique_fd.h"

namespace dactyl::sim {

class StreamServer {
 public:
  // Runs on the connection's thread; returns when the connection is done.
  using Serve = std::function<void(int fd)>;

  StreamServer(UniqueFd listener, Serve serve);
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

  UniqueFd listener_;
  Serve serve_;
  std::mutex mutex_;
  std::list<Connection> connections_;
  bool stopping_ = false;
  std::thread acceptor_;
};

}  // namespace dactyl::sim
