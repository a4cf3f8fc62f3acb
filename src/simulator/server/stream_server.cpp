#include "simulator/server/stream_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "simulator/server/socket_io.h"

namespace dactyl::sim {

StreamServer::StreamServer(UniqueFd listener, Serve serve, StreamServerOptions options)
    : listener_(std::move(listener)), serve_(std::move(serve)), options_(std::move(options)) {
  if (!options_.accept) options_.accept = [](int fd) { return net::accept_connection(fd); };
  options_.max_connections = std::max<std::size_t>(options_.max_connections, 1);
  acceptor_ = std::thread([this] { accept_loop(); });
}

StreamServer::~StreamServer() { stop(); }

void StreamServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    net::shut_down(listener_.get());
    for (auto& c : connections_) net::shut_down(c.fd.get());
  }
  stopped_.notify_all();
  acceptor_.join();
  // No thread adds connections any more; the list is ours.
  for (auto& c : connections_) c.thread.join();
  connections_.clear();
  listener_.reset();
}

void StreamServer::report(const std::string& text) const {
  if (options_.report) options_.report(text);
}

void StreamServer::accept_loop() {
  auto pause = kAcceptRetryFirst;
  bool failing = false;
  bool full = false;
  for (;;) {
    errno = 0;
    UniqueFd fd = options_.accept(listener_.get());
    const int error = errno;
    std::unique_lock lock(mutex_);
    if (stopping_) return;
    if (!fd) {
      // Out of descriptors, memory or buffers: the condition passes when
      // connections close, so the acceptor waits a little and tries again.
      if (!failing) report(std::string("cannot accept a connection (") + std::strerror(error) + "); retrying");
      failing = true;
      stopped_.wait_for(lock, pause, [this] { return stopping_; });
      pause = std::min(pause * 2, kAcceptRetryLast);
      continue;
    }
    if (failing) report("accepting connections again");
    failing = false;
    pause = kAcceptRetryFirst;

    reap_finished();
    if (connections_.size() >= options_.max_connections) {
      if (!full)
        report(std::to_string(connections_.size()) + " connections open: refusing new ones until one closes");
      full = true;
      continue;  // `fd` closes here: the client sees the connection end
    }
    full = false;
    auto& c = connections_.emplace_back();
    c.fd = std::move(fd);
    const int raw = c.fd.get();
    auto* entry = &c;
    try {
      c.thread = std::thread([this, raw, entry] {
        serve_(raw);
        // The peer hears the hang-up now; the descriptor is closed when reaped.
        net::shut_down(raw);
        std::lock_guard done_lock(mutex_);
        entry->done = true;
      });
    } catch (const std::system_error& failure) {
      report(std::string("cannot start a thread for a connection (") + failure.what() + "); closed it");
      connections_.pop_back();
    }
  }
}

void StreamServer::reap_finished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done) {
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace dactyl::sim
