/*
 * Runs the usb-gadget mode. GadgetReader loads the card from its state file, puts it behind a
 * ScsiTarget, opens the control socket, builds the configfs gadget and FunctionFS port, and binds
 * the gadget last. Port hooks save the card after each command and move injected unplugs to their
 * own thread. Control commands drive the card and the gadget's binding. run_usb_gadget blocks in
 * wait() until a stop signal or a control stop, and the destructor tears down, saving the card
 * last.
 */
#include "simulator/usb_gadget/usb_gadget.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "simulator/card/card_model.h"
#include "simulator/card/state_file.h"
#include "simulator/server/control_channel.h"
#include "simulator/server/control_protocol.h"
#include "simulator/server/socket_io.h"
#include "simulator/server/stream_server.h"
#include "simulator/server/virtual_reader.h"
#include "simulator/usb_gadget/functionfs.h"

namespace dactyl::sim::usb {

namespace {

namespace fs = std::filesystem;

// Any exception from building the reader or from waiting yields kExitUnreachable.
constexpr int kExitOk = 0;
constexpr int kExitUnreachable = 2;
constexpr std::chrono::milliseconds kControlLineTimeout{10'000};

// Flushing after each line keeps the log current when stdout is a pipe or file.
void say(const std::string& text) {
  std::printf("dactyl-sim usb-gadget: %s\n", text.c_str());
  std::fflush(stdout);
}

// Precedence: the given directory, then the environment variable if set and non-empty, then
// /run/dactyl-sim.
fs::path choose_control_dir(const fs::path& given) {
  if (!given.empty()) return given;
  const char* env = std::getenv(kVirtualReadersVariable);
  return env && *env ? fs::path(env) : fs::path("/run/dactyl-sim");
}

// An empty path means a fresh card that is never saved. A missing file gives a fresh card and asks
// for a first save. A corrupt or unusable file throws and leaves the file untouched.
StoredState load_card(const fs::path& file, bool* needs_save) {
  *needs_save = false;
  if (file.empty()) return {};
  auto loaded = load_state_file(file);
  switch (loaded.outcome) {
    case LoadedState::Outcome::Loaded: return std::move(loaded.state);
    case LoadedState::Outcome::Missing: *needs_save = true; return {};
    case LoadedState::Outcome::Corrupt:
    case LoadedState::Outcome::Unusable: break;
  }
  throw std::runtime_error(loaded.error + "; nothing was changed");
}

// The card on the bus: gadget, FunctionFS port and control channel.
class GadgetReader {
 public:
  // needs_save_ is declared before card_, so its default is set before load_card writes to it.
  // target_ comes after card_ because its card function calls card_.handle.
  explicit GadgetReader(const UsbGadgetOptions& options)
      : options_(options),
        card_(options.card, load_card(options.state_file, &needs_save_), nullptr, nullptr, steady_clock_ms(),
              [](const std::string& text) { say(text); }),
        target_(options.identity, [this](const Request& request) { return card_.handle(request); }) {
    // True only when the state file was missing, so it is created at once.
    if (needs_save_) save();
    if (options.auto_finger) card_.set_auto_press(options.auto_finger);
    // First the control channel: a second start beside a running gadget stops
    // here, before it could take the running one's gadget down.
    open_control();
    gadget_ = std::make_unique<ConfigfsGadget>(options.gadget);
    FunctionFsPort::Hooks hooks;
    hooks.after_command = [this] { save(); };
    hooks.unplug = [this] { unplug_later(); };
    hooks.log = [](const std::string& text) { say(text); };
    port_ = std::make_unique<FunctionFsPort>(gadget_->ffs_mount(), target_, hooks);
    // The port's threads start before bind() puts the function on the bus.
    port_->start();
    gadget_->bind();
    say("plugged into " + gadget_->udc() + " (control: " + control_path_.string() + ")");
  }

  // The control server goes first, so no control command runs during teardown. The pending
  // unplugger is joined before the gadget is unbound and the port stopped. The card is saved last,
  // after the bulk thread has stopped.
  ~GadgetReader() {
    control_server_.reset();
    std::error_code error;
    fs::remove(control_path_, error);
    join_unplugger();
    gadget_->unbind();
    port_->stop();
    gadget_.reset();
    save();
  }

  // Stop signals are blocked in every thread, so they are only seen by polling here. Each pass
  // waits up to 200 ms for a control stop, then checks for a pending signal without blocking, so
  // either kind of stop is noticed within about 200 ms.
  void wait(const sigset_t& signals) {
    for (;;) {
      {
        std::unique_lock lock(stop_mutex_);
        if (stop_wanted_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) return;
      }
      timespec poll{0, 0};
      // sigtimedwait returns the signal number, which is positive, when a stop signal is pending,
      // and -1 otherwise.
      if (sigtimedwait(&signals, nullptr, &poll) > 0) return;
    }
  }

 private:
  void open_control() {
    control_path_ = control_endpoint(choose_control_dir(options_.control_dir), options_.control_name);
    std::error_code error;
    fs::create_directories(control_path_.parent_path(), error);
    // symlink_status also detects a leftover socket file. If something accepts a connection,
    // another reader is live and startup ends. Otherwise the stale file is removed so listen_unix
    // can bind.
    if (fs::exists(fs::symlink_status(control_path_, error))) {
      if (net::connect_unix(control_path_.string(), nullptr))
        throw std::runtime_error("a reader already answers at " + control_path_.string());
      fs::remove(control_path_, error);
    }
    std::string why;
    auto listener = net::listen_unix(control_path_.string(), &why);
    if (!listener) throw std::runtime_error(why);
    StreamServerOptions server;
    server.report = [](const std::string& text) { say(text); };
    control_server_ = std::make_unique<StreamServer>(
        std::move(listener),
        [this](int fd, ConnectionIdle& idle) {
          serve_control_connection(fd, kControlLineTimeout,
                                   {[this](const ControlCommand& c) { return execute(c); }, [this] { request_stop(); }},
                                   idle);
        },
        server);
  }

  // Called from the bulk thread's after_command hook and from the main thread, so it is
  // serialised. It does nothing when the card's version is unchanged and no first save is pending.
  // On failure saved_version_ stays the same, so the next call tries again.
  void save() {
    if (options_.state_file.empty()) return;
    std::lock_guard lock(save_mutex_);
    auto [state, version] = card_.stored_with_version();
    if (version == saved_version_ && !needs_save_) return;
    std::string why;
    if (!save_state_file(options_.state_file, state, &why)) {
      say("cannot save the card: " + why);
      return;
    }
    saved_version_ = version;
    needs_save_ = false;
  }

  // Unbinding takes the reader off the bus, and the card is power-cycled as a real one would be
  // when unplugged.
  void unplug() {
    gadget_->unbind();
    card_.power_cycle();
  }

  // An injected unplug arrives on the bulk thread, which must not wait for its own function's unbinding.
  void unplug_later() {
    std::lock_guard lock(unplugger_mutex_);
    // The previous unplug must be joined first: assigning to a joinable std::thread calls
    // std::terminate.
    if (unplugger_.joinable()) unplugger_.join();
    unplugger_ = std::thread([this] { unplug(); });
  }

  void join_unplugger() {
    std::lock_guard lock(unplugger_mutex_);
    if (unplugger_.joinable()) unplugger_.join();
  }

  // Exceptions from the card model become error lines for the client. Unplug and Plug first join
  // any injected unplug still in progress, so the two do not interleave.
  std::string execute(const ControlCommand& c) {
    using V = ControlCommand::Verb;
    try {
      switch (c.verb) {
        case V::Press: {
          const auto index = card_.press(c.finger, c.press_index);
          return ok_line("finger " + std::to_string(c.finger) + " press " + std::to_string(index) + " on the sensor");
        }
        case V::PressFake: card_.press_fake(); return ok_line("fake finger on the sensor");
        case V::Lift: card_.lift(); return ok_line("finger lifted");
        case V::Auto: card_.set_auto_press(c.finger); return ok_line("auto-press finger " + std::to_string(c.finger));
        case V::AutoOff: card_.set_auto_press(std::nullopt); return ok_line("auto-press off");
        case V::Unplug:
          join_unplugger();
          unplug();
          return ok_line("unplugged from " + gadget_->udc());
        case V::Plug:
          join_unplugger();
          gadget_->bind();
          return ok_line("plugged into " + gadget_->udc());
        case V::AddFault: card_.inject(c.fault); return ok_line("fault: " + describe(c.fault));
        case V::ClearFaults: card_.clear_faults(); return ok_line("faults cleared");
        case V::Status:
          return ok_line(std::string(gadget_->bound() ? "plugged" : "unplugged") + "; " + describe(card_.snapshot()) +
                         "; faults " + std::to_string(card_.faults().size()));
        case V::Stop: request_stop(); return ok_line("stopping");
      }
    } catch (const std::exception& failure) {
      return error_line(failure.what());
    }
    // Reached only for a verb none of the cases handle.
    return error_line("unhandled command");
  }

  void request_stop() {
    std::lock_guard lock(stop_mutex_);
    stop_ = true;
    stop_wanted_.notify_all();
  }

  // Only a reference: the options must outlive the reader, as they do in run_usb_gadget.
  const UsbGadgetOptions& options_;
  bool needs_save_ = false;
  CardModel card_;
  ScsiTarget target_;
  std::unique_ptr<ConfigfsGadget> gadget_;
  std::unique_ptr<FunctionFsPort> port_;
  fs::path control_path_;
  std::unique_ptr<StreamServer> control_server_;
  std::mutex save_mutex_;
  std::uint64_t saved_version_ = 0;
  std::mutex unplugger_mutex_;
  std::thread unplugger_;
  std::mutex stop_mutex_;
  std::condition_variable stop_wanted_;
  bool stop_ = false;
};

}  // namespace

int run_usb_gadget(const UsbGadgetOptions& options, const sigset_t& stop_signals) {
  try {
    GadgetReader reader(options);
    reader.wait(stop_signals);
    // The reader's destructor runs at the end of this block, so "stopped" is printed after
    // teardown.
    say("stopping");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "dactyl-sim usb-gadget: %s\n", failure.what());
    return kExitUnreachable;
  }
  say("stopped");
  return kExitOk;
}

}  // namespace dactyl::sim::usb
