#include "simulator/server/stream_server.h"

#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "simulator/server/socket_io.h"

namespace dactyl::sim {

namespace {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// A connection already waiting keeps the moment its wait began: its peer has
// sent nothing since then, however often the serving loop comes round to say
// so (the acceptor marks a new connection before its thread first does).
void ConnectionIdle::waiting() {
  std::int64_t working = kWorking;
  since_ns_.compare_exchange_strong(working, now_ns());
}

void ConnectionIdle::working() { since_ns_.store(kWorking); }

std::chrono::nanoseconds ConnectionIdle::waited() const {
  const std::int64_t since = since_ns_.load();
  if (since == kWorking) return std::chrono::nanoseconds(-1);
  return std::chrono::nanoseconds(std::max<std::int64_t>(now_ns() - since, 0));
}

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
    // A connection closes its own descriptor under the lock: what is still
    // open here is still its own.
    for (auto& c : connections_)
      if (c.fd) net::shut_down(c.fd.get());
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
    reap_finished();
    if (!fd) {
      // Out of descriptors, memory or buffers: the condition passes when
      // connections close, so the acceptor waits a little and tries again.
      if (!failing) report(std::string("cannot accept a connection (") + std::strerror(error) + "); retrying");
      failing = true;
      // A client waiting meanwhile gets the place of an idle connection;
      // its descriptor is back as soon as that connection's thread ends.
      const bool made_room = net::connection_pending(listener_.get()) && evict_longest_idle();
      stopped_.wait_for(lock, pause, [this] { return stopping_; });
      pause = made_room ? kAcceptRetryFirst : std::min(pause * 2, kAcceptRetryLast);
      continue;
    }
    if (failing) report("accepting connections again");
    failing = false;
    pause = kAcceptRetryFirst;

    if (counted() >= options_.max_connections) evict_longest_idle();
    if (counted() >= options_.max_connections) {
      if (!full) report(std::to_string(counted()) + " connections open: refusing new ones until one closes");
      full = true;
      if (options_.refused) options_.refused(fd.get(), busy_text());
      continue;  // `fd` closes here: the client sees the connection end
    }
    full = false;
    auto& c = connections_.emplace_back();
    c.fd = std::move(fd);
    c.idle.waiting();  // a peer that never says anything is idle from the start
    const int raw = c.fd.get();
    auto* entry = &c;
    try {
      c.thread = std::thread([this, raw, entry] {
        serve_(raw, entry->idle);
        // The peer hears the hang-up now, and the descriptor is free for the
        // next connection even while the acceptor waits.
        std::lock_guard done_lock(mutex_);
        entry->fd.reset();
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

bool StreamServer::evict_longest_idle() {
  Connection* longest = nullptr;
  std::chrono::nanoseconds longest_wait{-1};
  for (auto& c : connections_) {
    if (c.done || c.evicted || !c.fd) continue;
    const auto waited = c.idle.waited();  // negative while working
    if (waited < options_.idle_limit || waited <= longest_wait) continue;
    longest = &c;
    longest_wait = waited;
  }
  if (longest == nullptr) return false;
  // Its thread sees the connection end and closes it.
  net::shut_down(longest->fd.get());
  longest->evicted = true;
  report("closed a connection idle for " +
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(longest_wait).count()) +
         " ms to make room for a new one");
  return true;
}

std::string StreamServer::busy_text() const {
  // The connection that reaches the idle limit first makes room then, unless
  // it sends a request before.
  std::optional<std::chrono::nanoseconds> soonest;
  for (const auto& c : connections_) {
    if (c.done || c.evicted || !c.fd) continue;
    const auto waited = c.idle.waited();
    if (waited.count() < 0) continue;
    const auto left = std::max<std::chrono::nanoseconds>(options_.idle_limit - waited, std::chrono::nanoseconds{0});
    if (!soonest || left < *soonest) soonest = left;
  }
  std::string text = "the reader is busy with " + std::to_string(counted()) +
                     " other connections; room frees up as soon as one closes";
  if (soonest) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(*soonest).count();
    text += ", or in about " + std::to_string(seconds) + " s, when the longest idle one has waited " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options_.idle_limit).count()) + " s";
  }
  return text;
}

std::size_t StreamServer::counted() const {
  return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                [](const Connection& c) { return !c.done && !c.evicted; }));
}

}  // namespace dactyl::sim
