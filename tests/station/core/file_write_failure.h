// Makes every new write of more than a few bytes fail (the process's file-size
// limit), whoever the test runs as; existing files stay as they are.
#pragma once

#include <csignal>
#include <sys/resource.h>

class FileWriteFailure {
 public:
  FileWriteFailure() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = 16;
    active_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileWriteFailure() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
  bool active_ = false;
};
