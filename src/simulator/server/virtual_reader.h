// A virtual card reader served from threads of the calling process: the card
// model behind a DLR1 entry (Unix socket, or a tcp:127.0.0.1:PORT file) in a
// virtual-readers folder, optionally with a control channel beside it.
//
//   dactyl::sim::VirtualReaderOptions options;
//   options.folder = readers_dir;                 // default: $DACTYLLINK_VIRTUAL_READERS
//   dactyl::sim::VirtualReader reader(options);   // the entry exists now
//   reader.press(7);                              // finger 7 touches the sensor
//   reader.set_auto_press(7);                     // ... or whenever a capture waits
//   reader.inject(dactyl::sim::Fault::answer(0x34, 2));  // the next size query fails
//   reader.unplug(); reader.plug();
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "simulator/card/card_model.h"
#include "simulator/card/os_files.h"
#include "simulator/server/control_protocol.h"
#include "simulator/server/reader_session.h"
#include "simulator/server/stream_server.h"

namespace dactyl::sim {

class StreamServer;

inline constexpr const char* kDefaultReaderName = "usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#vr0";
inline constexpr const char* kVirtualReadersVariable = "DACTYLLINK_VIRTUAL_READERS";

// The control endpoint of reader `name` in `folder`: a hidden subfolder, so
// the library's discovery never mistakes it for a reader.
std::filesystem::path control_endpoint(const std::filesystem::path& folder, const std::string& name);

struct VirtualReaderOptions {
  std::filesystem::path folder;  // empty: $DACTYLLINK_VIRTUAL_READERS
  std::string name = kDefaultReaderName;
  bool tcp = false;  // publish tcp:127.0.0.1:PORT files instead of Unix sockets
  CardConfig card;
  std::filesystem::path state_file;    // empty: the card lives in memory only
  bool replace_corrupt_state = false;  // keep a corrupt file as <file>.corrupt and start fresh
  bool control_channel = false;
  std::optional<std::uint32_t> auto_finger;
  std::shared_ptr<FingerSource> source;  // nullptr: the synthetic prints
  std::shared_ptr<Matcher> matcher;      // nullptr: the prints' matcher
  TimeSource clock = steady_clock_ms();
  // Problems after start-up (a state file that cannot be written, accept
  // failing, too many connections, a request the card refused); default: stderr.
  std::function<void(const std::string&)> report;
  // Connections each endpoint (the reader, the control channel) serves at
  // once; more are closed as they come.
  std::size_t max_connections = kDefaultMaxConnections;
  // A request or control line must be complete this long after its first byte.
  std::chrono::milliseconds frame_timeout = kDefaultFrameTimeout;
  // A connection that has waited this long for its next request or line is
  // closed when its endpoint needs room (at the cap, or out of descriptors).
  std::chrono::milliseconds idle_limit = kDefaultIdleLimit;
};

// The state file exists but does not hold a card; nothing was changed.
// Each program says in its own terms how to go on.
class CorruptStateError : public std::runtime_error {
 public:
  CorruptStateError(const std::string& what, std::filesystem::path file)
      : std::runtime_error(what), file_(std::move(file)) {}
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// The state file could not be written at start (a fresh card, or a corrupt
// file moved aside); the card was not served.
class StateNotSavedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Another run (this process or another) serves the same state file; its
// card would be loaded twice and one run's changes saved over the other's.
class StateInUseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class VirtualReader {
 public:
  // Throws std::runtime_error saying why (bad options, an entry in use, a
  // state file that is no regular file or cannot be read, a socket error);
  // CorruptStateError for a corrupt state file without replace_corrupt_state;
  // StateNotSavedError when the state file cannot be written at start;
  // StateInUseError, naming the holder, when another run serves the same file.
  explicit VirtualReader(VirtualReaderOptions options);
  ~VirtualReader();
  VirtualReader(const VirtualReader&) = delete;
  VirtualReader& operator=(const VirtualReader&) = delete;

  const std::filesystem::path& entry() const { return entry_; }
  std::wstring path() const;  // the interface path the library lists
  const std::filesystem::path& folder() const { return options_.folder; }

  // The press index used (the finger's next one unless given).
  std::uint32_t press(std::uint32_t finger_id, std::optional<std::uint32_t> press_index = std::nullopt);
  void press_fake();
  void lift();
  void set_auto_press(std::optional<std::uint32_t> finger_id);
  void inject(const Fault& fault);
  void clear_faults();

  // The entry disappears and open connections break; the card loses power.
  // Fault::unplug does the same from the request it names: the entry is gone
  // and the card powered off before the host sees its connection end; the
  // other connections break moments later.
  void unplug();
  // The entry reappears (a TCP reader gets a new port).
  void plug();
  bool plugged() const;

  CardModel& card() { return *card_; }
  // Runs one control command; the reply line ("ok ..." or "error: ...").
  std::string execute(const ControlCommand& command);

  // Blocks until a control "stop" or request_stop().
  void wait_for_stop();
  // The same for at most `timeout`; true when a stop was asked for.
  bool wait_for_stop(std::chrono::milliseconds timeout);
  void request_stop();

  // Writes the card to the state file now if it changed since the last
  // save; nullopt when the file holds the card (or there is none), else why not.
  std::optional<std::string> save();

 private:
  void publish();
  // The reader's server, its entry already removed; nullptr when unplugged.
  std::unique_ptr<StreamServer> take_reader_server();
  void withdraw();
  void unplug_from_session();
  void join_unplugger();
  void save_if_changed();
  StreamServerOptions server_options() const;
  StreamServerOptions control_options() const;

  VirtualReaderOptions options_;
  // Held from before the card is loaded until after its last save.
  std::unique_ptr<StateFileLock> state_lock_;
  std::filesystem::path entry_;
  std::unique_ptr<CardModel> card_;

  mutable std::mutex plug_mutex_;
  std::unique_ptr<StreamServer> reader_server_;
  // Stops a server withdrawn by an unplug fault: a session cannot stop (and
  // so wait for) the server that runs it.
  std::mutex unplugger_mutex_;
  std::thread unplugger_;

  std::mutex save_mutex_;
  std::uint64_t saved_version_ = 0;

  std::filesystem::path control_path_;
  std::unique_ptr<StreamServer> control_server_;

  std::mutex stop_mutex_;
  std::condition_variable stop_wanted_;
  bool stop_ = false;
};

}  // namespace dactyl::sim
