// dactyl: the card's main jobs from the command line, for scripts, service
// engineers and CI. Uses only the library's public functions.
//
//   dactyl [--json] [--reader PATH] [--virtual [--finger-id N]] COMMAND ...
//   dactyl --help | --version
#include <CLI/CLI.hpp>
#include <clocale>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "subcommands.h"
#include "interrupt.h"
#include "os.h"
#include "output.h"
#include "reader.h"
#include "simulator/server/virtual_reader.h"
#include "virtual_session.h"

using namespace dactyl::cli;

namespace {

// Every value the command line can set, filled in by CLI11 during parse; enroll and verify share
// finger.
struct Options {
  bool json = false;
  std::string reader;
  bool virtual_reader = false;
  // Only accepted together with --virtual.
  std::uint32_t finger_id = 1;
  std::string virtual_state;
  int finger = 0;
  // Presses per enrollment: 3 unless --steps gives 1-16.
  int steps = 3;
  bool continuous = false;
  std::string which;
  std::string out_file;
  bool raw = false;
};

// Shared by the FINGER of enroll and verify.
const CLI::Range kFingers(1, 5);

// Whether --json was asked for, read from the raw arguments: a command line
// that does not parse still gets its error in the form asked for.
bool json_asked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Anything after "--" is an argument, not an option: `dactyl -- --json` gives false.
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--json") == 0) return true;
  }
  return false;
}

// What a forced exit leaves behind: a line saying why, written straight to
// the descriptor (the main thread may hold the stream's lock).
void say_last_words(bool json, int signal) {
  // SIGINT (2) gives 130 and SIGTERM (15) gives 143, as a shell reports a process a signal ended.
  const int code = 128 + signal;
  const std::string why = signal == SIGTERM ? "terminated" : "interrupted again: stopped at once";
  const std::string line = json ? Output::error_line(code, why) + "\n" : "dactyl: " + why + "\n";
  // The first argument picks standard output, so a JSON line goes to stdout and plain text to
  // stderr.
  write_straight(json, line);
}

}  // namespace

int main(int argc, char** argv) {
  // The empty name takes the locale from the user's environment.
  std::setlocale(LC_ALL, "");
  Options o;
  CLI::App app{"dactyl: enroll, verify, identify and delete fingers on the fingerprint card"};
  // Exactly one subcommand must be given; none, or two, is a parse error.
  app.require_subcommand(1);
  app.set_version_flag("--version", "dactyl " DACTYL_VERSION);
  app.add_flag("--json", o.json, "machine-readable output: one JSON object per line");
  app.add_option("--reader", o.reader, "interface path of the reader to use (see `dactyl readers`)");
  auto* virtual_flag = app.add_flag("--virtual", o.virtual_reader, "run on a virtual reader started for this run");
  app.add_option("--finger-id", o.finger_id, "the virtual finger pressed on the virtual reader")->needs(virtual_flag);
  app.add_option("--virtual-state", o.virtual_state,
                 "state file of the virtual card (default: under ~/.local/state/dactyl)")
      ->needs(virtual_flag);

  auto* readers = app.add_subcommand("readers", "list the readers found, with their interface paths");
  auto* info =
      app.add_subcommand("info", "firmware, sensor, capacity, templates per finger, card issue, customer code");
  auto* enroll = app.add_subcommand("enroll", "enroll a finger, one press per step");
  enroll->add_option("FINGER", o.finger, "finger slot 1-5")->required()->check(kFingers);
  enroll->add_option("--steps", o.steps, "presses to enroll (default 3)")->check(CLI::Range(1, 16));
  auto* verify = app.add_subcommand("verify", "check the pressed finger against one slot");
  verify->add_option("FINGER", o.finger, "finger slot 1-5")->required()->check(kFingers);
  auto* identify = app.add_subcommand("identify", "find the pressed finger among all slots");
  identify->add_flag("--continuous", o.continuous, "keep identifying until Ctrl-C");
  auto* remove = app.add_subcommand("delete", "delete one finger slot, or all");
  // Kept as a string so that "all" passes the same check as the slot numbers.
  remove->add_option("FINGER", o.which, "finger slot 1-5, or all")
      ->required()
      ->check(CLI::IsMember({"1", "2", "3", "4", "5", "all"}));
  auto* capture = app.add_subcommand("capture", "capture a press and save its image");
  capture->add_option("--out", o.out_file, "FILE.png or FILE.bmp")->required();
  capture->add_flag("--raw", o.raw, "the sensor's values: no repair, no display conversion");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Exit code 0 means --help or --version. Those, and any parse error without --json, go through
    // CLI11's own formatting; a parse error with --json becomes one JSON error line.
    if (e.get_exit_code() == 0 || !json_asked(argc, argv)) {
      // The message may quote an argument: printed with its odd bytes replaced.
      std::ostringstream help, complaint;
      const int code = app.exit(e, help, complaint);
      std::cout << printable(help.str()) << std::flush;
      std::cerr << printable(complaint.str()) << std::flush;
      // Every parse error gives kExitUsage, whatever code CLI11 chose.
      return code == 0 ? kExitOk : kExitUsage;
    }
    return Output(true).error(kExitUsage, e.what());
  }

  Output out(o.json);
  // Before any other thread starts, so that none of them takes the signals.
  InterruptGuard::Hooks hooks;
  // Runs on the canceller thread. out is declared before interrupt and destroyed after it, so the
  // reference outlives that thread.
  hooks.on_interrupt = [&out] {
    out.progress("stopping; press Ctrl-C again to quit at once", {{"event", "stopping"}});
  };
  InterruptGuard interrupt(hooks);
  // The json flag is captured by value: a forced exit runs this from another thread.
  interrupt.on_forced_exit([json = o.json](int signal) { say_last_words(json, signal); });

  std::unique_ptr<VirtualSession> virtual_session;
  std::filesystem::path state;
  if (o.virtual_reader) {
    try {
      // An empty --virtual-state falls back to the default state file.
      state = o.virtual_state.empty() ? default_virtual_state() : std::filesystem::path(o.virtual_state);
      virtual_session = std::make_unique<VirtualSession>(o.finger_id, state);
    } catch (const dactyl::sim::StateNotSavedError& not_saved) {
      return out.error(kExitNotSaved, std::string("the virtual card's state file could not be written: ") +
                                          not_saved.what() + "; choose another file with --virtual-state");
    } catch (const dactyl::sim::CorruptStateError& corrupt) {
      return out.error(kExitNoReader, std::string("the virtual reader could not start: ") + corrupt.what() +
                                          ". Move the file aside or delete it to begin with a fresh card, or "
                                          "choose another file with --virtual-state");
    } catch (const std::exception& e) {
      return out.error(kExitNoReader, std::string("the virtual reader could not start: ") + e.what());
    }
    // A forced exit ends the process without running destructors, so the session's folder is
    // removed here instead.
    interrupt.on_forced_exit([folder = virtual_session->folder()](int) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
  }

  // Listing readers needs no connection, so it returns before one is made.
  if (readers->parsed()) return out.finish(run_readers(out));
  // A value from connect_reader is the exit code of its failure; no command runs then.
  if (auto failed = connect_reader(out, o.reader)) return out.finish(*failed);

  int code = kExitOk;
  if (info->parsed()) code = run_info(out);
  else if (enroll->parsed()) code = run_enroll(out, interrupt, o.finger, o.steps);
  else if (verify->parsed()) code = run_verify(out, interrupt, o.finger);
  else if (identify->parsed()) code = run_identify(out, interrupt, o.continuous);
  else if (remove->parsed()) code = run_delete(out, o.which);
  else if (capture->parsed()) code = run_capture(out, interrupt, o.out_file, o.raw);
  // The reader is disconnected before the virtual card is saved.
  disconnect_reader();

  if (virtual_session) {
    if (auto failed = virtual_session->save()) {
      const int not_saved = out.error(kExitNotSaved, "the virtual card could not be saved to " + state.string() + " (" +
                                                         *failed + "); what this run changed on it is lost");
      // A save failure is always reported but only replaces success: a verify that ended with
      // kExitRefused keeps that code.
      if (code == kExitOk) code = not_saved;
    }
  }
  return out.finish(code);
}
