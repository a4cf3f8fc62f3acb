// dactyl-sim: serves a virtual card reader, and drives a running one through
// its control channel.
//
//   dactyl-sim serve [--dir D] [--name N] [--state FILE] [--tcp] [geometry, firmware, defects, timing, limits]
//   dactyl-sim press FINGER [--press P] [--auto] | press --fake
//   dactyl-sim lift [--auto]
//   dactyl-sim unplug | plug | status | stop
//   dactyl-sim fault status|echo|noreply|fail|busy|cut|unplug|clear ...
//   dactyl-sim usb-gadget [--udc U] [--dir D] ...   (Linux: the card as a USB gadget)
#include <signal.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "simulator/server/control_client.h"
#include "simulator/server/control_protocol.h"
#include "simulator/server/virtual_reader.h"
#include "simulator/program/card_options.h"
#ifdef DACTYL_SIM_USB_GADGET
#include "simulator/program/usb_gadget_command.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace dactyl::sim;

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;      // the reader answered with an error
constexpr int kExitUnreachable = 2;  // no reader, bad options

// Where to find a reader; an empty field means the default given in its option's help.
struct Target {
  std::string dir;
  std::string name;
};

void add_target_options(CLI::App* command, Target& target) {
  command->add_option("--dir", target.dir, "virtual-readers folder (default: $DACTYLLINK_VIRTUAL_READERS)");
  command->add_option("--name", target.name, "reader name (default: the only reader with a control channel)");
}

// Resolves the control endpoint. --dir, or else the environment variable, names the folder; with
// --name the endpoint is built directly. Without a name, the endpoint folder is listed and exactly
// one .ctl file must be there. On failure it fills *error and returns nothing.
std::optional<fs::path> find_control(const Target& target, std::string* error) {
  fs::path folder = target.dir;
  if (folder.empty()) {
    const char* env = std::getenv(kVirtualReadersVariable);
    if (!env || !*env) {
      *error = std::string("no readers folder: give --dir or set ") + kVirtualReadersVariable;
      return std::nullopt;
    }
    folder = env;
  }
  if (!target.name.empty()) return control_endpoint(folder, target.name);
  std::vector<fs::path> found;
  std::error_code code;
  // A placeholder name locates the directory in which control_endpoint puts endpoints, so the
  // listing follows whatever layout it uses.
  const auto hidden = control_endpoint(folder, "x").parent_path();
  // A listing error ends the loop quietly and is then reported as no reader found.
  for (fs::directory_iterator it(hidden, code), end; !code && it != end; it.increment(code))
    if (it->path().extension() == ".ctl") found.push_back(it->path());
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    *error = "no reader with a control channel in " + folder.string();
  } else {
    *error = "several readers in " + folder.string() + "; choose one with --name:";
    for (const auto& p : found) *error += " " + p.stem().string();
  }
  return std::nullopt;
}

int send(const Target& target, const std::string& line) {
  // Control requests are single lines, so text with a line break is refused before anything is
  // sent.
  if (line.find_first_of("\r\n") != std::string::npos) {
    std::fprintf(stderr, "dactyl-sim: arguments must not contain line breaks\n");
    return kExitUnreachable;
  }
  std::string error;
  auto endpoint = find_control(target, &error);
  if (!endpoint) {
    std::fprintf(stderr, "dactyl-sim: %s\n", error.c_str());
    return kExitUnreachable;
  }
  auto reply = send_control_line(*endpoint, line, &error);
  if (!reply) {
    std::fprintf(stderr, "dactyl-sim: %s\n", error.c_str());
    return kExitUnreachable;
  }
  // An ok reply goes to stdout with exit 0, any other reply to stderr with exit 1; no endpoint or
  // no reply gave exit 2 above.
  const bool ok = is_ok_line(*reply);
  std::fprintf(ok ? stdout : stderr, "%s\n", reply->c_str());
  return ok ? kExitOk : kExitRefused;
}

struct ServeOptions {
  Target target;
  std::string state;
  bool replace_corrupt = false;
  bool tcp = false;
  // Starts from served_card, so the defaults that help shows are the served ones, including the
  // busy maintenance time.
  CardConfig card = served_card();
  int templates_per_finger = 0;  // 0: as the firmware text says
  std::string defects;
  // Empty unless --auto is given.
  std::optional<std::uint32_t> auto_finger;
  std::size_t max_connections = kDefaultMaxConnections;
  // Held as millisecond counts for the options; serve turns them back into durations.
  std::uint32_t frame_timeout_ms = static_cast<std::uint32_t>(kDefaultFrameTimeout.count());
  std::uint32_t idle_limit_ms = static_cast<std::uint32_t>(kDefaultIdleLimit.count());
};

// The signals that stop a served reader, blocked before any thread starts:
// they are taken synchronously, and the server's threads never see them.
sigset_t block_stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

// Runs one reader until it stops by itself or a stop signal arrives; every failure to start maps
// to exit 2.
int serve(const ServeOptions& o, const sigset_t& signals) {
  VirtualReaderOptions options;
  options.folder = o.target.dir;
  options.name = o.target.name.empty() ? kDefaultReaderName : o.target.name;
  options.tcp = o.tcp;
  options.state_file = o.state;
  options.replace_corrupt_state = o.replace_corrupt;
  options.control_channel = true;
  options.auto_finger = o.auto_finger;
  options.card = o.card;
  // Zero means the option was not given, and the firmware text decides.
  if (o.templates_per_finger != 0) options.card.set_templates_per_slot(o.templates_per_finger);
  options.max_connections = o.max_connections;
  options.frame_timeout = std::chrono::milliseconds(o.frame_timeout_ms);
  options.idle_limit = std::chrono::milliseconds(o.idle_limit_ms);
  if (!o.defects.empty()) {
    std::string why;
    // Bad --defects text fails before any reader is created.
    options.card.defects = parse_defects(o.defects, &why);
    if (!options.card.defects) {
      std::fprintf(stderr, "dactyl-sim: --defects: %s\n", why.c_str());
      return kExitUnreachable;
    }
  }

  try {
    VirtualReader reader(options);
    std::printf("dactyl-sim: serving %s (control: %s)\n", reader.entry().c_str(),
                control_endpoint(reader.folder(), options.name).c_str());
    std::fflush(stdout);
    // Every 200 ms the loop checks wait_for_stop, then polls the blocked signals with a zero
    // timeout; sigtimedwait returns the signal number, so a pending SIGINT, SIGTERM or SIGHUP is
    // noticed within about that interval.
    for (;;) {
      if (reader.wait_for_stop(std::chrono::milliseconds(200))) break;
      timespec poll{0, 0};
      if (sigtimedwait(&signals, nullptr, &poll) > 0) break;
    }
    std::printf("dactyl-sim: stopped\n");
  } catch (const CorruptStateError& corrupt) {
    // A corrupt state file gets a hint on how to start anyway and keep the old file.
    std::fprintf(stderr,
                 "dactyl-sim: %s. Start with --replace-corrupt-state to keep it as %s.corrupt and begin with a "
                 "fresh card\n",
                 corrupt.what(), corrupt.file().c_str());
    return kExitUnreachable;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "dactyl-sim: %s\n", failure.what());
    return kExitUnreachable;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"dactyl-sim: a virtual fingerprint card reader"};
  // Exactly one subcommand per run; its parsed() flag below selects what runs.
  app.require_subcommand(1);
  app.set_version_flag("--version", "dactyl-sim " DACTYL_VERSION);

  ServeOptions so;
  auto* serve_cmd = app.add_subcommand("serve", "serve a virtual reader until stopped");
  add_target_options(serve_cmd, so.target);
  serve_cmd->add_option("--state", so.state, "state file: the card's contents, kept across restarts");
  serve_cmd->add_flag("--replace-corrupt-state", so.replace_corrupt,
                      "keep a corrupt state file as FILE.corrupt and start with a fresh card");
  serve_cmd->add_flag("--tcp", so.tcp, "publish tcp:127.0.0.1:PORT files instead of Unix sockets (Wine)");
  auto* firmware = add_card_options(serve_cmd, so.card);
  // The parser rejects this option when --firmware is also given.
  serve_cmd
      ->add_option("--templates-per-finger", so.templates_per_finger,
                   "templates the card keeps a finger, 8 or 16: the default firmware in that build")
      ->check(CLI::IsMember({8, 16}))
      ->excludes(firmware);
  serve_cmd->add_option("--defects", so.defects, "stuck pixels: none, or ROW,COL[,VALUE];... inside the border");
  serve_cmd->add_option("--auto", so.auto_finger, "press this finger whenever a capture waits for one");
  serve_cmd
      ->add_option("--max-connections", so.max_connections,
                   "connections served at once per endpoint; more are closed (default 32)")
      ->check(CLI::Range(1, 1024));
  serve_cmd
      ->add_option("--frame-timeout-ms", so.frame_timeout_ms,
                   "a request must be complete this long after its first byte (default 10000)")
      ->check(CLI::Range(1, 3'600'000));
  serve_cmd
      ->add_option("--idle-limit-ms", so.idle_limit_ms,
                   "a connection that has waited this long for its next request is closed when the reader "
                   "needs room for another (default 60000)")
      ->check(CLI::Range(0, 86'400'000));

  // Target, finger and the flags are shared by several subcommands; only one subcommand is parsed
  // per run, so their values never mix.
  Target target;
  std::uint32_t finger = 0;
  std::optional<std::uint32_t> press_index;
  bool fake = false;
  bool automatic = false;
  auto* press_cmd = app.add_subcommand("press", "a finger touches the sensor");
  add_target_options(press_cmd, target);
  auto* finger_opt = press_cmd->add_option("finger", finger, "virtual finger id");
  press_cmd->add_option("--press", press_index, "impression index (default: the finger's next one)");
  press_cmd->add_flag("--fake", fake, "an imitation finger instead");
  press_cmd->add_flag("--auto", automatic, "press this finger whenever a capture waits for one");

  auto* lift_cmd = app.add_subcommand("lift", "the finger leaves the sensor");
  add_target_options(lift_cmd, target);
  lift_cmd->add_flag("--auto", automatic, "also stop pressing automatically");

  std::vector<std::pair<CLI::App*, std::string>> plain;
  for (const auto& [name, help] : {std::pair{"unplug", "the reader's entry disappears, connections break"},
                                   std::pair{"plug", "the reader's entry reappears"},
                                   std::pair{"status", "describe the card"}, std::pair{"stop", "stop the reader"}}) {
    auto* cmd = app.add_subcommand(name, help);
    add_target_options(cmd, target);
    plain.emplace_back(cmd, name);
  }

  auto* fault_cmd = app.add_subcommand("fault", "make the reader answer wrongly on purpose");
  fault_cmd->require_subcommand(1);
  // Shared by every fault kind and passed on unchanged as text, with no check here.
  std::string code, status, busy_ms, stage, count;
  struct FaultKind {
    const char* name;
    const char* help;
    bool has_status;
    bool has_ms;
    // Of the listed kinds, only busy and unplug take no --count.
    bool has_count = true;
  };
  std::vector<std::pair<CLI::App*, FaultKind>> faults;
  for (const auto& kind :
       {FaultKind{"status", "answer CODE with STATUS", true, false},
        FaultKind{"echo", "answer CODE with a wrong echo byte", false, false},
        FaultKind{"noreply", "read CODE and never answer", false, false},
        FaultKind{"fail", "report CODE as not carried out", false, false},
        FaultKind{"busy", "answer CODE busy for MS milliseconds", false, true, false},
        FaultKind{"cut", "answer CODE with half a reply frame and close the connection", false, false},
        FaultKind{"unplug", "unplug the reader when CODE arrives", false, false, false}}) {
    auto* cmd = fault_cmd->add_subcommand(kind.name, kind.help);
    add_target_options(cmd, target);
    cmd->add_option("code", code, "command code (decimal or 0x..)")->required();
    if (kind.has_status) cmd->add_option("status", status, "status byte to answer")->required();
    if (kind.has_ms) cmd->add_option("ms", busy_ms, "milliseconds")->required();
    cmd->add_option("--stage", stage, "only requests with this stage byte");
    if (kind.has_count) cmd->add_option("--count", count, "requests affected, 0 = until cleared (default 1)");
    faults.emplace_back(cmd, kind);
  }
  auto* fault_clear = fault_cmd->add_subcommand("clear", "remove every injected fault");
  add_target_options(fault_clear, target);

#ifdef DACTYL_SIM_USB_GADGET
  dactyl::sim::usb::UsbGadgetCommand usb_gadget;
  dactyl::sim::usb::add_usb_gadget_command(app, usb_gadget);
#endif

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help is printed and ends well; options the program cannot read are bad
    // options, whatever the parser calls them.
    return app.exit(error) == 0 ? kExitOk : kExitUnreachable;
  }
#ifdef DACTYL_SIM_USB_GADGET
  // The gadget subcommand is checked first and, like serve, gets the stop signals blocked before
  // it runs.
  if (usb_gadget.app->parsed()) return dactyl::sim::usb::run_usb_gadget(usb_gadget.options, block_stop_signals());
#endif

  // Stop signals are blocked only for the serving commands, so the control commands keep default
  // signal handling.
  if (serve_cmd->parsed()) return serve(so, block_stop_signals());
  if (press_cmd->parsed()) {
    // True when both FINGER and --fake are present, or neither.
    if (fake == (finger_opt->count() > 0)) {
      std::fprintf(stderr, "dactyl-sim: press needs a FINGER or --fake (not both)\n");
      return kExitUnreachable;
    }
    if (fake) return send(target, "press-fake");
    // With --auto the finger is registered for automatic presses instead of being pressed now, and
    // --press is not sent; --fake ignores --auto.
    if (automatic) return send(target, "auto " + std::to_string(finger));
    // Example: press 3 --press 2 sends "press 3 2".
    return send(target, "press " + std::to_string(finger) + (press_index ? " " + std::to_string(*press_index) : ""));
  }
  if (lift_cmd->parsed()) {
    if (automatic) {
      // Automatic pressing is turned off first; if that is refused or unreachable, the lift is not
      // sent.
      if (int result = send(target, "auto off"); result != kExitOk) return result;
    }
    return send(target, "lift");
  }
  for (const auto& [cmd, name] : plain)
    if (cmd->parsed()) return send(target, name);
  if (fault_clear->parsed()) return send(target, "fault clear");
  for (const auto& [cmd, kind] : faults) {
    if (!cmd->parsed()) continue;
    // Builds "fault KIND CODE[:STAGE] [STATUS] [MS] [COUNT]": fault busy 0x21 500 --stage 2 sends
    // "fault busy 0x21:2 500".
    std::string line = std::string("fault ") + kind.name + " " + code + (stage.empty() ? "" : ":" + stage);
    if (kind.has_status) line += " " + status;
    if (kind.has_ms) line += " " + busy_ms;
    if (!count.empty()) line += " " + count;
    return send(target, line);
  }
  // Not reached after a successful parse: one subcommand is required, and each one returns above.
  return kExitUnreachable;
}
