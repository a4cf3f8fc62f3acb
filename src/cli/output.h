// What the tool prints: plain sentences for people, or one JSON object per
// line with --json. Progress goes to the same stream as the results, so a
// script sees the events in order.
#pragma once

#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace dactyl::cli {

// `text` with every byte that is not part of well-formed UTF-8 shown as the
// replacement character U+FFFD: arguments and paths come as the system hands
// them over, and are printed (plain or as JSON) without ever being refused.
std::string printable(const std::string& text);

// Exit codes of every command.
inline constexpr int kExitOk = 0;        // success, or a match
inline constexpr int kExitRefused = 1;   // no match, or the card refused or failed
inline constexpr int kExitUsage = 2;     // the command line was wrong
inline constexpr int kExitNoReader = 3;  // no reader to talk to, or it went away during the command
inline constexpr int kExitNotSaved = 4;  // a file (image, virtual card, the output itself) could not be written

class Output {
 public:
  explicit Output(bool json) : json_(json) {}
  bool json() const { return json_; }

  // A progress event: `text` for people, `event` (with its fields) for scripts.
  void progress(const std::string& text, nlohmann::json event) const;
  // The outcome of a command.
  void result(const std::string& text, nlohmann::json value) const;
  // A failure; returns `exit_code` so callers can `return out.error(...)`.
  int error(int exit_code, const std::string& text) const;
  // The error as --json prints it, without the line end.
  static std::string error_line(int exit_code, const std::string& text);

  // Makes sure everything printed reached standard output; when it did not,
  // says so on standard error and turns a success into kExitNotSaved.
  int finish(int exit_code) const;

 private:
  void put(const std::string& line, std::FILE* stream) const;

  bool json_;
  // errno of the first failed write to standard output (the cancelling thread prints too).
  mutable std::atomic<int> write_error_{0};
};

}  // namespace dactyl::cli
