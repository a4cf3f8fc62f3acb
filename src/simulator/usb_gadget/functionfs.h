// The mass-storage interface served through FunctionFS: the descriptors and
// strings written to ep0, and the endpoint I/O that carries the Bulk-Only
// Transport between the host and the SCSI target.
//
// Endpoint files: ep0 (control and events), ep1 (bulk in), ep2 (bulk out),
// numbered in the order of the endpoint descriptors.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simulator/card/unique_fd.h"
#include "simulator/usb_gadget/scsi_target.h"

namespace dactyl::sim::usb {

// bInterfaceClass mass storage, subclass SCSI transparent command set, protocol Bulk-Only.
inline constexpr std::uint8_t kClassMassStorage = 0x08;
inline constexpr std::uint8_t kSubclassScsi = 0x06;
inline constexpr std::uint8_t kProtocolBulkOnly = 0x50;

// The descriptor block (full, high and super speed) and the string block.
std::vector<std::uint8_t> functionfs_descriptors();
std::vector<std::uint8_t> functionfs_strings(const std::string& interface_name);

// What happens on the bus, for the program's log.
using BusLog = std::function<void(const std::string&)>;

class FunctionFsPort {
 public:
  // After each command (the owner saves the card there); on an injected unplug.
  struct Hooks {
    std::function<void()> after_command;
    std::function<void()> unplug;
    BusLog log;
  };

  // Writes the descriptors to `mount`/ep0 and opens the bulk endpoints;
  // throws std::runtime_error saying why. Serving starts with start().
  FunctionFsPort(const std::filesystem::path& mount, ScsiTarget& target, Hooks hooks);
  ~FunctionFsPort();  // stop()
  FunctionFsPort(const FunctionFsPort&) = delete;
  FunctionFsPort& operator=(const FunctionFsPort&) = delete;

  void start();
  // Ends both threads (their blocking I/O is interrupted) and closes the files.
  void stop();

 private:
  void serve_events();
  void serve_bulk();
  bool run_command();
  void handle_setup(const std::uint8_t* setup);
  void restart_bulk();  // the bulk thread drops what it was doing and waits for a new command
  bool read_data(std::vector<std::uint8_t>& data, std::size_t size);
  bool write_all(const std::uint8_t* data, std::size_t size);
  void halt(bool in);
  void log(const std::string& text) const;

  ScsiTarget& target_;
  Hooks hooks_;
  UniqueFd ep0_;
  UniqueFd in_;
  UniqueFd out_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> reset_generation_{0};
  std::atomic<std::uint64_t> bulk_seen_generation_{0};
  std::atomic<bool> events_done_{false};
  std::atomic<bool> bulk_done_{false};
  std::thread events_;
  std::thread bulk_;
  std::mutex stop_mutex_;
};

}  // namespace dactyl::sim::usb
