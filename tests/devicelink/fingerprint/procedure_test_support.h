// Helpers for the procedure tests: the pause of their controlled clock, a gate that holds a reader's answer until the
// test opens it, a reader that answers per command code, and a recorder of callback events.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "scripted_device.h"
#include "fake_clock.h"
#include "protocol/commands.h"

namespace dactyl::test {

// Procedure tests run library threads that poll against each other: their
// clock pauses a real millisecond per wait.
inline constexpr std::chrono::milliseconds kProcedurePause{1};

// Holds whoever waits until opened (at most 20 s of real time, so a broken
// test fails instead of hanging).
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
  }
  bool wait_for_waiter() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool waiting_ = false;
};

// Answers per command code: queued replies first, then a standing reply; a
// status request with nothing set gets CODE_OK, a data request zeros. A gate
// set for a code holds the first request of that code until it opens.
class CardScript {
 public:
  void queue(std::uint8_t code, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    queued_[code].push_back(std::move(reply));
  }
  void always(std::uint8_t code, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    standing_[code] = std::move(reply);
  }
  void hold(std::uint8_t code, Gate& gate) {
    std::lock_guard lock(mutex_);
    gates_[code] = &gate;
  }
  ScriptedReply answer(const RecordedRequest& request) {
    Gate* gate = nullptr;
    ScriptedReply reply;
    {
      std::lock_guard lock(mutex_);
      auto g = gates_.find(request.code());
      if (g != gates_.end()) {
        gate = g->second;
        gates_.erase(g);
      }
      auto& queue = queued_[request.code()];
      if (!queue.empty()) {
        reply = std::move(queue.front());
        queue.pop_front();
      } else if (auto s = standing_.find(request.code()); s != standing_.end()) {
        reply = s->second;
      } else if (request.length == 8) {
        reply = status_reply(request.code(), protocol::CODE_OK);
      } else {
        reply = data_reply(std::vector<std::uint8_t>(request.length, 0));
      }
    }
    if (gate != nullptr) gate->wait();
    return reply;
  }

 private:
  std::mutex mutex_;
  std::map<std::uint8_t, std::deque<ScriptedReply>> queued_;
  std::map<std::uint8_t, ScriptedReply> standing_;
  std::map<std::uint8_t, Gate*> gates_;
};

// What the callbacks saw, in order.
struct Event {
  int code = 0;
  bool has_finger = false;
  int finger = 0;
  std::vector<std::uint8_t> image;  // a copy; empty when the pointer was null
  bool image_pointer = false;
  std::uint64_t time_ms = 0;
  std::thread::id thread;
};

class Recorder {
 public:
  void reset(std::size_t image_bytes) {
    std::lock_guard lock(mutex_);
    events_.clear();
    image_bytes_ = image_bytes;
  }
  void record(int code, const unsigned char* finger, const unsigned char* image) {
    Event event;
    event.code = code;
    event.has_finger = finger != nullptr;
    event.finger = finger != nullptr ? *finger : 0;
    event.image_pointer = image != nullptr;
    event.time_ms = link::clock().now_ms();
    event.thread = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    if (image != nullptr) event.image.assign(image, image + image_bytes_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  // Waits (real time, bounded) until `count` events were recorded.
  std::vector<Event> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
    return events_;
  }
  std::vector<int> codes() {
    std::lock_guard lock(mutex_);
    std::vector<int> out;
    for (const auto& e : events_) out.push_back(e.code);
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::size_t image_bytes_ = 0;
};

inline std::vector<int> codes_of(const std::vector<Event>& events) {
  std::vector<int> out;
  for (const auto& e : events) out.push_back(e.code);
  return out;
}

}  // namespace dactyl::test
