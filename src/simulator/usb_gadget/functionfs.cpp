#include "simulator/usb_gadget/functionfs.h"

#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace dactyl::sim::usb {

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kEndpointIn = 0x81;
constexpr std::uint8_t kEndpointOut = 0x02;
constexpr std::uint8_t kBulk = 0x02;
constexpr std::size_t kEventSize = sizeof(usb_functionfs_event);
// Endpoint transfers go in pieces no larger than this (a multiple of every
// bulk packet size), so no single kernel buffer grows with an image.
constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kCbwReadSize = 512;
// Interrupts a thread blocked in endpoint I/O; the handler does nothing.
constexpr int kWakeSignal = SIGUSR1;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void interface_descriptor(std::vector<std::uint8_t>& out) {
  out.insert(out.end(), {9, 4, 0, 0, 2, kClassMassStorage, kSubclassScsi, kProtocolBulkOnly, 1});
}
void endpoint_descriptor(std::vector<std::uint8_t>& out, std::uint8_t address, std::uint16_t max_packet) {
  out.insert(out.end(), {7, 5, address, kBulk});
  put16(out, max_packet);
  out.push_back(0);
}
void companion_descriptor(std::vector<std::uint8_t>& out) { out.insert(out.end(), {6, 0x30, 0, 0, 0, 0}); }

void on_wake_signal(int) {}

void install_wake_signal() {
  struct sigaction action {};
  action.sa_handler = on_wake_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocked read or write returns EINTR
  sigaction(kWakeSignal, &action, nullptr);
}

UniqueFd open_endpoint(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
  return fd;
}

void write_block(int fd, const std::vector<std::uint8_t>& block, const char* what) {
  const ssize_t n = ::write(fd, block.data(), block.size());
  if (n != static_cast<ssize_t>(block.size()))
    throw std::runtime_error(std::string("FunctionFS refused the ") + what + ": " +
                             (n < 0 ? std::strerror(errno) : "short write"));
}

}  // namespace

std::vector<std::uint8_t> functionfs_descriptors() {
  std::vector<std::uint8_t> out;
  put32(out, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
  put32(out, 0);  // length, set below
  put32(out, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_HAS_SS_DESC);
  put32(out, 3);  // full speed: interface, two endpoints
  put32(out, 3);  // high speed
  put32(out, 5);  // super speed: each endpoint with its companion
  for (std::uint16_t max_packet : {64, 512}) {
    interface_descriptor(out);
    endpoint_descriptor(out, kEndpointIn, max_packet);
    endpoint_descriptor(out, kEndpointOut, max_packet);
  }
  interface_descriptor(out);
  endpoint_descriptor(out, kEndpointIn, 1024);
  companion_descriptor(out);
  endpoint_descriptor(out, kEndpointOut, 1024);
  companion_descriptor(out);
  set32(out, 4, static_cast<std::uint32_t>(out.size()));
  return out;
}

std::vector<std::uint8_t> functionfs_strings(const std::string& interface_name) {
  std::vector<std::uint8_t> out;
  put32(out, FUNCTIONFS_STRINGS_MAGIC);
  put32(out, 0);
  put32(out, 1);  // strings per language
  put32(out, 1);  // languages
  put16(out, 0x0409);
  out.insert(out.end(), interface_name.begin(), interface_name.end());
  out.push_back(0);
  set32(out, 4, static_cast<std::uint32_t>(out.size()));
  return out;
}

FunctionFsPort::FunctionFsPort(const fs::path& mount, ScsiTarget& target, Hooks hooks)
    : target_(target), hooks_(std::move(hooks)) {
  install_wake_signal();
  ep0_ = open_endpoint(mount / "ep0");
  write_block(ep0_.get(), functionfs_descriptors(), "descriptors");
  write_block(ep0_.get(), functionfs_strings("Fingerprint card reader"), "strings");
  in_ = open_endpoint(mount / "ep1");
  out_ = open_endpoint(mount / "ep2");
}

FunctionFsPort::~FunctionFsPort() { stop(); }

void FunctionFsPort::start() {
  events_ = std::thread([this] {
    serve_events();
    events_done_ = true;
  });
  bulk_ = std::thread([this] {
    serve_bulk();
    bulk_done_ = true;
  });
}

void FunctionFsPort::stop() {
  std::lock_guard lock(stop_mutex_);
  stopping_ = true;
  for (auto [thread, done] : {std::pair{&events_, &events_done_}, std::pair{&bulk_, &bulk_done_}}) {
    if (!thread->joinable()) continue;
    // Blocking endpoint I/O ends only on a signal; keep knocking until the thread is out.
    while (!done->load()) {
      pthread_kill(thread->native_handle(), kWakeSignal);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    thread->join();
  }
  in_.reset();
  out_.reset();
  ep0_.reset();
}

void FunctionFsPort::log(const std::string& text) const {
  if (hooks_.log) hooks_.log(text);
}

void FunctionFsPort::serve_events() {
  std::uint8_t buffer[kEventSize * 4];
  while (!stopping_) {
    const ssize_t n = ::read(ep0_.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(kEventSize) <= n; at += kEventSize) {
      usb_functionfs_event event;
      std::memcpy(&event, buffer + at, kEventSize);
      switch (event.type) {
        case FUNCTIONFS_BIND: log("bound to the controller"); break;
        case FUNCTIONFS_UNBIND: log("unbound from the controller"); break;
        case FUNCTIONFS_ENABLE: log("configured by the host"); break;
        case FUNCTIONFS_DISABLE:
          log("deconfigured");
          restart_bulk();
          break;
        case FUNCTIONFS_SETUP: handle_setup(buffer + at); break;
        default: break;
      }
    }
  }
}

void FunctionFsPort::handle_setup(const std::uint8_t* setup) {
  const std::uint8_t type = setup[0];
  const std::uint8_t request = setup[1];
  const std::uint16_t length = static_cast<std::uint16_t>(setup[6] | setup[7] << 8);
  constexpr std::uint8_t kClassInterfaceIn = 0xA1;
  constexpr std::uint8_t kClassInterfaceOut = 0x21;
  constexpr std::uint8_t kDirIn = 0x80;
  std::uint8_t byte = 0;
  if (type == kClassInterfaceIn && request == kRequestGetMaxLun && length >= 1) {
    byte = 0;  // one logical unit
    ssize_t ignored = ::write(ep0_.get(), &byte, 1);
    (void)ignored;
    return;
  }
  if (type == kClassInterfaceOut && request == kRequestBulkOnlyReset && length == 0) {
    log("bulk-only reset");
    restart_bulk();
    ssize_t ignored = ::read(ep0_.get(), &byte, 0);  // the status stage: accepted
    (void)ignored;
    return;
  }
  // Anything else: stall, by moving data against the request's direction.
  ssize_t ignored = (type & kDirIn) ? ::read(ep0_.get(), &byte, 0) : ::write(ep0_.get(), &byte, 0);
  (void)ignored;
}

void FunctionFsPort::restart_bulk() {
  const auto wanted = ++reset_generation_;
  // The bulk thread may be blocked sending data the host gave up on: knock
  // until it has come back to wait for the next command.
  while (!stopping_ && bulk_seen_generation_.load() < wanted && bulk_.joinable()) {
    pthread_kill(bulk_.native_handle(), kWakeSignal);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool FunctionFsPort::read_data(std::vector<std::uint8_t>& data, std::size_t size) {
  // Grows with what arrives: an announced length costs memory only once sent.
  data.clear();
  while (data.size() < size) {
    const std::size_t got = data.size();
    data.resize(got + std::min(kPiece, size - got));
    const ssize_t n = ::read(out_.get(), data.data() + got, data.size() - got);
    if (n <= 0) return false;
    data.resize(got + static_cast<std::size_t>(n));
  }
  return true;
}

bool FunctionFsPort::write_all(const std::uint8_t* data, std::size_t size) {
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = ::write(in_.get(), data + sent, std::min(kPiece, size - sent));
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void FunctionFsPort::halt(bool in) {
  // FunctionFS halts an endpoint when its file is used against its direction.
  std::uint8_t byte = 0;
  ssize_t ignored = in ? ::read(in_.get(), &byte, 1) : ::write(out_.get(), &byte, 1);
  (void)ignored;
}

void FunctionFsPort::serve_bulk() {
  std::uint64_t seen = 0;
  while (!stopping_) {
    const auto generation = reset_generation_.load();
    if (generation != seen) {
      seen = generation;
      target_.reset();
      bulk_seen_generation_ = generation;
    }
    bool done = false;
    try {
      done = run_command();
    } catch (const std::exception& failure) {
      // Out of memory for a host's data, say: the command gets no answer,
      // and the host's time-out and reset start afresh.
      log(std::string("command dropped: ") + failure.what());
      errno = 0;
    }
    if (!done && !stopping_ && errno != EINTR && reset_generation_.load() == seen)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no busy loop on a broken endpoint
  }
}

// One command: wrapper, data, status. False when the endpoint I/O broke off
// (a reset, a disconnect, a stop): the next command starts afresh.
bool FunctionFsPort::run_command() {
  std::uint8_t raw[kCbwReadSize];
  const ssize_t n = ::read(out_.get(), raw, sizeof raw);
  if (n < 0) return false;
  const auto cbw = parse_cbw(raw, static_cast<std::size_t>(n));
  if (!cbw) {
    // Not a meaningful wrapper: both endpoints halt until the host's reset recovery.
    log("invalid command wrapper (" + std::to_string(n) + " bytes): halting until reset");
    const auto generation = reset_generation_.load();
    halt(true);
    halt(false);
    while (!stopping_ && reset_generation_.load() == generation)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }
  std::vector<std::uint8_t> data_out;
  if (ScsiTarget::takes_data_out(*cbw) && !read_data(data_out, cbw->length)) return false;
  Execution execution = target_.execute(*cbw, std::move(data_out));
  if (hooks_.after_command) hooks_.after_command();
  if (execution.hangup == Execution::Hangup::Unplug) {
    if (hooks_.unplug) hooks_.unplug();
    return true;
  }
  if (execution.hangup == Execution::Hangup::Silent) return true;
  const BotReply reply = plan_reply(*cbw, std::move(execution.intent));
  if (reply.stall_out) halt(false);
  if (!reply.send.empty() && !write_all(reply.send.data(), reply.send.size())) return false;
  if (reply.stall_in) halt(true);
  const auto csw = encode_csw(cbw->tag, reply.residue, reply.status);
  return write_all(csw.data(), csw.size());
}

}  // namespace dactyl::sim::usb
