// A scripted test device: a virtual reader served over the real socket path,
// which records every request (command block, direction, length, time-out,
// time on the library clock, data sent) and answers from a script.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server_socket.h"

namespace dactyl::test {

struct RecordedRequest {
  std::array<std::uint8_t, 16> command{};
  std::uint8_t direction = 0;  // 0 to the device, 1 from the device
  std::uint32_t length = 0;
  std::uint32_t timeout_seconds = 0;
  std::uint64_t time_ms = 0;  // library clock at arrival
  std::vector<std::uint8_t> data;

  std::uint8_t code() const { return command[1]; }
  std::uint8_t stage() const { return command[2]; }
};

struct ScriptedReply {
  // Duplicate: the whole reply goes out twice, in one write, as a reader that
  // answers one request twice.
  enum class Fault { None, WrongMagic, Oversize, NoReply, Close, Duplicate };
  bool carried_out = true;
  std::vector<std::uint8_t> data;
  std::uint32_t delay_ms = 0;  // time the device spends before it answers
  Fault fault = Fault::None;
};

// An 8-byte status block: echo, status, result bytes 2..7.
ScriptedReply status_reply(std::uint8_t echo, std::uint8_t status, std::initializer_list<std::uint8_t> result = {});
ScriptedReply data_reply(std::vector<std::uint8_t> data);
ScriptedReply failed_reply();
ScriptedReply fault_reply(ScriptedReply::Fault fault);

inline constexpr const char* kDefaultReaderName = "usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#vr0";

class ScriptedDevice {
 public:
  // Windows has no Unix-domain sockets for the library: there every device is
  // a loopback-TCP entry, whichever transport is asked for.
  enum class Transport { UnixSocket, LoopbackTcp };
#ifdef _WIN32
  static constexpr Transport kDefaultTransport = Transport::LoopbackTcp;
#else
  static constexpr Transport kDefaultTransport = Transport::UnixSocket;
#endif

  explicit ScriptedDevice(const std::filesystem::path& folder, std::string name = kDefaultReaderName,
                          Transport transport = kDefaultTransport);
  ~ScriptedDevice();
  ScriptedDevice(const ScriptedDevice&) = delete;
  ScriptedDevice& operator=(const ScriptedDevice&) = delete;

  // Replies are used in order; when none is queued the responder answers.
  void push(ScriptedReply reply);
  void push(std::initializer_list<ScriptedReply> replies);
  // Default: status requests echo the code with CODE_OK, data-in gets zeros.
  void set_responder(std::function<ScriptedReply(const RecordedRequest&)> responder);

  std::vector<RecordedRequest> requests() const;
  // Blocks until `count` requests have arrived or `timeout_ms` of real time passed.
  bool wait_for_requests(std::size_t count, int timeout_ms = 5000) const;
  // Blocks until `count` connections have been ended by the host (or this
  // device), or `timeout_ms` of real time passed.
  bool wait_for_hang_ups(std::size_t count, int timeout_ms = 5000) const;
  std::wstring path() const;
  const std::filesystem::path& entry() const { return entry_; }

 private:
  void accept_loop();
  void serve(server::Socket connection);
  void serve_requests(server::Socket connection);
  ScriptedReply next_reply(const RecordedRequest& request);

  std::filesystem::path entry_;
  server::Socket listener_ = server::kNoSocket;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::deque<ScriptedReply> script_;
  std::function<ScriptedReply(const RecordedRequest&)> responder_;
  std::vector<RecordedRequest> requests_;
  std::vector<server::Socket> connections_;
  std::size_t hang_ups_ = 0;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
};

}  // namespace dactyl::test
