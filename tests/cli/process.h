// Runs the dactyl program as a child process and collects what it prints.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace dactyl::test {

class ChildProcess {
 public:
  // Standard output and error both come back through output(), unless
  // `stdout_file` names a file to send standard output to instead.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env_overrides,
               const std::string& stdout_file = "");
  ~ChildProcess();

  // Reads stdout until `text` appears; false at end of output, or when the
  // child has run for longer than kPatience (it is then killed).
  bool wait_for_output(const std::string& text);
  void signal(int number) { ::kill(pid_, number); }
  // Waits for the exit; the exit code (128 + signal when killed).
  int finish();
  const std::string& output() const { return output_; }

 private:
  bool read_some();
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
  int status_ = -1;
  static constexpr std::chrono::seconds kPatience{60};
  bool killed_ = false;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kPatience;
};

struct RunResult {
  int exit_code;
  std::string output;
};
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env_overrides = {});

}  // namespace dactyl::test
