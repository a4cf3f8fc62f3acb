/*
 * Runs a program in a forked child whose standard output and error share one pipe that the parent
 * reads, with standard output optionally sent to a file instead. read_some is the only reader: it
 * polls the pipe until a deadline fixed when the object is built, kills the child once that
 * passes, and appends what it reads to output_. wait_for_output and finish both loop on read_some;
 * finish drains the pipe to its end before reaping the child, and the destructor kills and reaps a
 * child nobody finished. run is construction followed by finish.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace dactyl::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env_overrides,
                           const std::string& stdout_file) {
  int pipe_fds[2];
  // When the pipe cannot be made the constructor returns with no child: pid_ and out_fd_ both stay
  // -1.
  if (::pipe(pipe_fds) != 0) return;
  pid_ = ::fork();
  // In the child, both streams first go to the pipe; the file, when given, then takes over
  // standard output alone, so only standard error still reaches output().
  if (pid_ == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    if (!stdout_file.empty()) {
      const int file = ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Exit code 127 is the same as for a failed execv, so finish reports 127 in both cases.
      if (file < 0) ::_exit(127);
      ::dup2(file, STDOUT_FILENO);
      ::close(file);
    }
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    // putenv runs in the child only, so the overrides ("NAME=value") change the environment the
    // exec'd program inherits and never the test's own; execv does not search PATH, so argv[0]
    // must be a path.
    for (const auto& assignment : env_overrides) ::putenv(const_cast<char*>(assignment.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  out_fd_ = pipe_fds[0];
}

ChildProcess::~ChildProcess() {
  // status_ stays -1 until waitpid has filled it, so this kills and reaps only a child that finish
  // never reaped.
  if (status_ == -1 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    finish();
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

bool ChildProcess::read_some() {
  // A child that hangs is killed, so the test fails with its output instead
  // of stalling the run; the pipe then ends when the child is gone.
  if (!killed_) {
    // Rounding up keeps a remaining 0.4 ms from becoming a 0 ms poll that would count as a
    // timeout; a deadline already past is clamped to 0 below.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    pollfd readable{out_fd_, POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&readable, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    } while (ready < 0 && errno == EINTR);
    // poll returned 0: the deadline passed with nothing to read.
    if (ready == 0) {
      ::kill(pid_, SIGKILL);
      killed_ = true;
      output_ += "\n[killed: still running after " + std::to_string(kPatience.count()) + " s]\n";
    }
  }
  char buffer[4096];
  // After the kill no poll guards this read; it blocks until the dead child's pipe yields its last
  // bytes or end of file.
  ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
  if (n <= 0) return false;
  output_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool ChildProcess::wait_for_output(const std::string& text) {
  // The whole output is searched each time, so text read by an earlier call also counts.
  while (output_.find(text) == std::string::npos)
    if (!read_some()) return false;
  return true;
}

int ChildProcess::finish() {
  while (read_some()) {
  }
  // Guarded by status_ so a second finish, or the destructor after finish, never waits twice.
  if (status_ == -1) ::waitpid(pid_, &status_, 0);
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // A signal death becomes 128 plus its number, e.g. SIGTERM (15) gives 143 and SIGKILL (9) gives
  // 137.
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

// No stdout_file, so the result holds standard output and error together.
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env_overrides) {
  ChildProcess child(argv, env_overrides);
  int code = child.finish();
  return {code, child.output()};
}

}  // namespace dactyl::test
