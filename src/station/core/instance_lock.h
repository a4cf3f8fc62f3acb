// A lock that one running instance holds and that the system frees when that
// instance ends, however it ends: a restart waits on it for the old instance
// to go, and two virtual runs on one folder keep off each other's card.
// On POSIX it is an advisory lock on a file (which also records the holder's
// process id); on Windows a named mutex.
#pragma once

#include <string>

namespace dactyl::station {

class InstanceLock {
 public:
  enum class Attempt { Taken, HeldElsewhere, Failed };

  // `path` (UTF-8) names the lock; nothing is opened until the first attempt.
  explicit InstanceLock(std::string path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Attempt TryTake();  // without waiting
  bool Take();        // waits until the holder lets go
  void Release();
  bool Held() const { return m_held; }

  // The process id the holder recorded; 0 when it is not known.
  long HolderProcessId() const;
  const std::string& Path() const { return m_path; }

 private:
  bool Open();
  void RecordHolder();

  std::string m_path;
  bool m_held = false;
#ifdef _WIN32
  void* m_mutex = nullptr;
#else
  int m_fd = -1;
#endif
};

}  // namespace dactyl::station
