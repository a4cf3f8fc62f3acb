#include "simulator/server/stream_server.h"

#include "simulator/server/socket_io.h"

namespace dactyl::sim {

StreamServer::StreamServer(UniqueFd listener, Serve serve)
    : listener_(std::move(listener)), serve_(std::move(serve)), acceptor_([this] { accept_loop(); }) {}

StreamServer::~StreamServer() { stop(); }

void StreamServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    net::shut_down(listener_.get());
    for (auto& c : connections_) net::shut_down(c.fd.get());
  }
  acceptor_.join();
  // No thread adds connections any more; the list is ours.
  for (auto& c : connections_) c.thread.join();
  connections_.clear();
  listener_.reset();
}

void StreamServer::accept_loop() {
  for (;;) {
    UniqueFd fd = net::accept_connection(listener_.get());
    std::lock_guard lock(mutex_);
    if (!fd || stopping_) return;
    reap_finished();
    auto& c = connections_.emplace_back();
    c.fd = std::move(fd);
    const int raw = c.fd.get();
    auto* entry = &c;
    c.thread = std::thread([this, raw, entry] {
      serve_(raw);
      // The peer hears the hang-up now; the descriptor is closed when reaped.
      net::shut_down(raw);
      std::lock_guard done_lock(mutex_);
      entry->done = true;
    });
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
