/*
 * Publishes a simulated reader as an entry in a readers folder, and serves its CardModel there
 * through a StreamServer. The entry is either a Unix socket or a one-line file naming a loopback
 * TCP port. An optional control channel in the hidden folder drives the card with text commands.
 * The constructor resolves the folder, locks and loads the state file, builds the card, starts the
 * control server and only then publishes the reader entry; the destructor undoes these steps and
 * saves a changed card last. Unplugging removes the entry before stopping the reader server. An
 * unplug asked for by a session hands its server to a separate thread, because a server cannot be
 * stopped from one of its own connection threads.
 */
#include "simulator/server/virtual_reader.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "protocol/text.h"
#include "simulator/card/state_file.h"
#include "simulator/server/control_channel.h"
#include "simulator/server/reader_session.h"
#include "simulator/server/socket_io.h"
#include "simulator/server/stream_server.h"

namespace dactyl::sim {

namespace fs = std::filesystem;

namespace {

// Holds the control endpoints and the temporary entry files. check_name refuses names starting
// with '.', so no reader entry can take this name.
constexpr const char* kHiddenFolder = ".dactyl-sim";
constexpr std::string_view kTcpPrefix = "tcp:127.0.0.1:";

// Every setup failure surfaces as a runtime_error, since the constructor has no other way to fail.
[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

// An explicit folder wins. Otherwise the environment variable is used, and an unset or empty one
// is an error.
fs::path choose_folder(const fs::path& given) {
  if (!given.empty()) return given;
  const char* env = std::getenv(kVirtualReadersVariable);
  if (!env || !*env) refuse(std::string("no readers folder: give one or set ") + kVirtualReadersVariable);
  return env;
}

void check_name(const std::string& name) {
  // Refuses names that could leave the folder or clash with hidden entries: empty, "." and "..",
  // any '/' or embedded NUL (the two-character string holds both), a leading '.', and names over
  // 200 characters.
  if (name.empty() || name == "." || name == ".." || name.size() > 200 ||
      name.find_first_of(std::string("/\0", 2)) != std::string::npos || name.front() == '.')
    refuse("reader name '" + name + "' is not a plain file name (no '/', not starting with '.')");
}

std::optional<std::uint16_t> tcp_port_of(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line) || !line.starts_with(kTcpPrefix)) return std::nullopt;
  try {
    const int port = std::stoi(line.substr(kTcpPrefix.size()));
    if (port > 0 && port < 65536) return static_cast<std::uint16_t>(port);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// An entry left behind by a reader that is gone is removed; a live one, or a
// file that is no reader entry at all, is refused.
void clear_stale(const fs::path& path) {
  std::error_code error;
  // symlink_status does not follow a symlink, so a link here falls into the last branch and is
  // refused. If the status cannot be read, nothing is done here, and the later bind reports the
  // problem.
  const auto status = fs::symlink_status(path, error);
  if (error || status.type() == fs::file_type::not_found) return;
  bool alive = false;
  if (status.type() == fs::file_type::socket) {
    // This probe decides liveness: a successful connect means another process still serves the
    // entry, and the probe's descriptor closes at once. A refused connect means the entry is
    // stale.
    alive = static_cast<bool>(net::connect_unix(path.string(), nullptr));
  } else if (status.type() == fs::file_type::regular) {
    auto port = tcp_port_of(path);
    if (!port) refuse(path.string() + " exists and is not a reader entry");
    alive = static_cast<bool>(net::connect_loopback(*port, nullptr));
  } else {
    refuse(path.string() + " exists and is not a reader entry");
  }
  if (alive) refuse("a reader is already served at " + path.string());
  // A failed removal is ignored here; the bind that follows then fails with its own message.
  fs::remove(path, error);
}

// Writes the tcp:127.0.0.1:PORT file in one step: written in the hidden folder,
// renamed into place, so discovery never reads half a line.
void write_tcp_entry(const fs::path& hidden, const fs::path& entry, std::uint16_t port) {
  const auto temp = hidden / (entry.filename().string() + ".tmp");
  {
    std::ofstream out(temp, std::ios::trunc);
    out << kTcpPrefix << port << "\n";
    // A write error is caught before the rename publishes anything; the stream closes at the
    // brace.
    if (!out.flush()) refuse("cannot write " + temp.string());
  }
  std::error_code error;
  // fs::rename replaces an existing entry at the destination in one step.
  fs::rename(temp, entry, error);
  if (error) refuse("cannot create " + entry.string() + ": " + error.message());
}

// A listening endpoint at `path`: a Unix socket there, or a TCP port named by a file there.
UniqueFd open_endpoint(const fs::path& path, const fs::path& hidden, bool tcp) {
  // clear_stale may throw, so a live reader or a foreign file stops setup before any socket is
  // opened.
  clear_stale(path);
  std::string error;
  if (!tcp) {
    auto fd = net::listen_unix(path.string(), &error);
    if (!fd) refuse(error);
    return fd;
  }
  std::uint16_t port = 0;
  auto fd = net::listen_loopback(&port, &error);
  if (!fd) refuse(error);
  // The entry names the port only after listen has succeeded, so a client that reads it can
  // connect at once.
  write_tcp_entry(hidden, path, port);
  return fd;
}

// Missing gives a fresh card flagged for saving, so the file comes to exist. Unusable throws.
// Corrupt either throws and leaves the file as it is, or moves it aside and gives a fresh card
// flagged for saving.
StoredState load_card(const VirtualReaderOptions& options, bool* needs_save) {
  *needs_save = false;
  if (options.state_file.empty()) return {};
  auto loaded = load_state_file(options.state_file);
  switch (loaded.outcome) {
    case LoadedState::Outcome::Loaded: return std::move(loaded.state);
    case LoadedState::Outcome::Missing: *needs_save = true; return {};
    // refuse never returns, so this case cannot fall through into Corrupt.
    case LoadedState::Outcome::Unusable: refuse(loaded.error);  // never moved aside: it may be no file of ours
    case LoadedState::Outcome::Corrupt: break;
  }
  // The suffix is appended to the whole name: card.state becomes card.state.corrupt. The rename
  // replaces an earlier file of that name.
  auto keep = options.state_file;
  keep += ".corrupt";
  if (!options.replace_corrupt_state)
    throw CorruptStateError("the state file is corrupt (" + loaded.error + "); nothing was changed",
                            options.state_file);
  std::error_code error;
  fs::rename(options.state_file, keep, error);
  if (error)
    throw StateNotSavedError("cannot move the corrupt state file aside to " + keep.string() + ": " + error.message());
  if (options.report) options.report("corrupt state (" + loaded.error + ") kept as " + keep.string() + "; fresh card");
  *needs_save = true;
  return {};
}

}  // namespace

// For the folder /r and the name desk, this gives /r/.dactyl-sim/desk.ctl.
fs::path control_endpoint(const fs::path& folder, const std::string& name) {
  return folder / kHiddenFolder / (name + ".ctl");
}

VirtualReader::VirtualReader(VirtualReaderOptions options) : options_(std::move(options)) {
  if (!options_.report)
    options_.report = [](const std::string& text) { std::fprintf(stderr, "dactyl-sim: %s\n", text.c_str()); };
  options_.folder = choose_folder(options_.folder);
  check_name(options_.name);
  std::error_code error;
  // create_directories also creates the readers folder itself if it is missing.
  fs::create_directories(options_.folder / kHiddenFolder, error);
  if (error) refuse("cannot create " + (options_.folder / kHiddenFolder).string() + ": " + error.message());
  entry_ = options_.folder / options_.name;

  // The lock is taken before loading, so a second process cannot load and then overwrite the same
  // file. The lock stays in state_lock_.
  if (!options_.state_file.empty()) {
    auto locked = lock_state_file(options_.state_file);
    if (locked.outcome == StateLockOutcome::Outcome::Held)
      throw StateInUseError(locked.why + "; wait for it to end, or choose another file");
    state_lock_ = std::move(locked.lock);
  }
  bool needs_save = false;
  StoredState stored = load_card(options_, &needs_save);
  try {
    card_ = std::make_unique<CardModel>(options_.card, std::move(stored), options_.source, options_.matcher,
                                        options_.clock, options_.report);
  } catch (const std::invalid_argument& bad) {
    refuse(std::string("bad card configuration: ") + bad.what());
  }
  // A missing file is created, or a moved-aside corrupt one replaced, before any client can
  // connect.
  if (needs_save) {
    std::string why;
    if (!save_state_file(options_.state_file, card_->stored(), &why)) throw StateNotSavedError(why);
  }
  if (options_.auto_finger) card_->set_auto_press(options_.auto_finger);

  // The control channel exists before the reader entry appears.
  if (options_.control_channel) {
    control_path_ = control_endpoint(options_.folder, options_.name);
    control_server_ = std::make_unique<StreamServer>(
        open_endpoint(control_path_, options_.folder / kHiddenFolder, options_.tcp),
        [this](int fd, ConnectionIdle& idle) {
          // Commands run on the control connection's thread. Stop only raises the flag that
          // wait_for_stop watches.
          serve_control_connection(fd, options_.frame_timeout,
                                   {[this](const ControlCommand& c) { return execute(c); }, [this] { request_stop(); }},
                                   idle);
        },
        control_options());
  }
  try {
    publish();
  } catch (...) {
    control_server_.reset();
    fs::remove(control_path_, error);
    throw;
  }
}

// The unplugger thread is joined first, because it may still be stopping a reader server whose
// sessions use this object. The control server goes next so that no command runs during teardown.
// The final save comes after withdraw, when every session has ended.
VirtualReader::~VirtualReader() {
  join_unplugger();
  control_server_.reset();
  std::error_code error;
  if (!control_path_.empty()) fs::remove(control_path_, error);
  withdraw();
  save_if_changed();
}

std::wstring VirtualReader::path() const { return protocol::from_utf8(entry_.string()); }

void VirtualReader::publish() {
  std::lock_guard lock(plug_mutex_);
  // Plugging an already plugged reader does nothing.
  if (reader_server_) return;
  // The endpoint is opened under plug_mutex_, so two concurrent plugs cannot both open one.
  reader_server_ = std::make_unique<StreamServer>(
      open_endpoint(entry_, options_.folder / kHiddenFolder, options_.tcp),
      [this](int fd, ConnectionIdle& idle) {
        // Each session saves the card after its changes, and can unplug the reader from its own
        // thread through unplug_from_session.
        serve_reader_session(
            fd, *card_, [this] { save_if_changed(); }, options_.frame_timeout, [this] { unplug_from_session(); },
            &idle);
      },
      server_options());
}

StreamServerOptions VirtualReader::server_options() const {
  StreamServerOptions server;
  server.max_connections = options_.max_connections;
  server.idle_limit = options_.idle_limit;
  server.report = options_.report;
  return server;
}

// A control client reads lines: one refused for want of room is told why,
// and when to try again, in the channel's own error form.
StreamServerOptions VirtualReader::control_options() const {
  StreamServerOptions control = server_options();
  // The write is best-effort and its result is ignored; the connection closes right after.
  control.refused = [](int fd, const std::string& why) {
    const std::string line = "error: " + why + "\n";
    net::write_all(fd, line.data(), line.size());
  };
  return control;
}

std::unique_ptr<StreamServer> VirtualReader::take_reader_server() {
  std::unique_ptr<StreamServer> server;
  {
    std::lock_guard lock(plug_mutex_);
    // The server is moved out under the lock; removing the entry and stopping the server happen
    // outside it.
    server = std::move(reader_server_);
  }
  // The entry goes first, so nobody finds a reader that no longer answers.
  if (server) {
    std::error_code error;
    fs::remove(entry_, error);
  }
  return server;
}

void VirtualReader::withdraw() {
  // stop joins every session thread, so this must not run on one of those threads, because a
  // thread joining itself throws. Sessions use unplug_from_session instead.
  if (auto server = take_reader_server()) server->stop();
}

void VirtualReader::unplug() {
  withdraw();
  // The card is power-cycled only after every session of the withdrawn server has ended.
  card_->power_cycle();
}

void VirtualReader::unplug_from_session() {
  auto server = take_reader_server();
  if (!server) return;
  card_->power_cycle();
  // The server (this session's own) stops on another thread; the session
  // returns meanwhile and its connection ends.
  std::lock_guard lock(unplugger_mutex_);
  if (unplugger_.joinable()) unplugger_.join();  // an earlier unplug's server, never this one
  // The thread owns the server, and resetting it runs stop(), which joins this session's thread
  // once the session returns.
  unplugger_ = std::thread([stopping = std::move(server)]() mutable { stopping.reset(); });
}

void VirtualReader::join_unplugger() {
  std::lock_guard lock(unplugger_mutex_);
  if (unplugger_.joinable()) unplugger_.join();
}

void VirtualReader::plug() { publish(); }

bool VirtualReader::plugged() const {
  std::lock_guard lock(plug_mutex_);
  return reader_server_ != nullptr;
}

std::uint32_t VirtualReader::press(std::uint32_t finger_id, std::optional<std::uint32_t> press_index) {
  return card_->press(finger_id, press_index);
}
void VirtualReader::press_fake() { card_->press_fake(); }
void VirtualReader::lift() { card_->lift(); }
void VirtualReader::set_auto_press(std::optional<std::uint32_t> finger_id) { card_->set_auto_press(finger_id); }
void VirtualReader::inject(const Fault& fault) { card_->inject(fault); }
void VirtualReader::clear_faults() { card_->clear_faults(); }

void VirtualReader::save_if_changed() {
  // Save failures are reported, not thrown, because this runs on session threads and in the
  // destructor.
  if (auto failed = save()) options_.report("cannot save the card: " + *failed);
}

std::optional<std::string> VirtualReader::save() {
  if (options_.state_file.empty()) return std::nullopt;
  std::lock_guard lock(save_mutex_);
  // The snapshot and its version are taken under save_mutex_, so concurrent saves reach the disk
  // in order and an older state cannot overwrite a newer one.
  auto [state, version] = card_->stored_with_version();
  if (version == saved_version_) return std::nullopt;
  std::string why;
  // On failure saved_version_ is left unchanged, so the next call tries again.
  if (!save_state_file(options_.state_file, state, &why)) return why;
  saved_version_ = version;
  return std::nullopt;
}

// Each verb calls the matching method. Any exception becomes an error line, so a failing command
// does not end the control connection.
std::string VirtualReader::execute(const ControlCommand& c) {
  using V = ControlCommand::Verb;
  try {
    switch (c.verb) {
      case V::Press: {
        const auto index = press(c.finger, c.press_index);
        return ok_line("finger " + std::to_string(c.finger) + " press " + std::to_string(index) + " on the sensor");
      }
      case V::PressFake: press_fake(); return ok_line("fake finger on the sensor");
      case V::Lift: lift(); return ok_line("finger lifted");
      case V::Auto: set_auto_press(c.finger); return ok_line("auto-press finger " + std::to_string(c.finger));
      case V::AutoOff: set_auto_press(std::nullopt); return ok_line("auto-press off");
      // This stops the reader server only, not the control server this command runs on, so joining
      // its threads here is allowed.
      case V::Unplug: unplug(); return ok_line("unplugged");
      case V::Plug: plug(); return ok_line("plugged in at " + entry_.string());
      case V::AddFault: inject(c.fault); return ok_line("fault: " + describe(c.fault));
      case V::ClearFaults: clear_faults(); return ok_line("faults cleared");
      case V::Status: {
        const auto faults = card_->faults().size();
        return ok_line(std::string(plugged() ? "plugged" : "unplugged") + "; " + describe(card_->snapshot()) +
                       "; faults " + std::to_string(faults));
      }
      // This only raises the flag; tearing the reader down is left to whoever waits for it.
      case V::Stop: request_stop(); return ok_line("stopping");
    }
  } catch (const std::exception& failure) {
    return error_line(failure.what());
  }
  return error_line("unhandled command");
}

void VirtualReader::wait_for_stop() {
  std::unique_lock lock(stop_mutex_);
  // The predicate also covers a stop requested before this wait began, and spurious wakeups.
  stop_wanted_.wait(lock, [this] { return stop_; });
}

bool VirtualReader::wait_for_stop(std::chrono::milliseconds timeout) {
  std::unique_lock lock(stop_mutex_);
  // Returns true if a stop was requested within the timeout.
  return stop_wanted_.wait_for(lock, timeout, [this] { return stop_; });
}

void VirtualReader::request_stop() {
  std::lock_guard lock(stop_mutex_);
  // The flag is set under the lock before notifying, so a waiter between its check and its wait
  // cannot miss it.
  stop_ = true;
  stop_wanted_.notify_all();
}

}  // namespace dactyl::sim
