/*
 * Holds the instance lock as an exclusive flock on a file opened on first use and kept open until
 * the destructor, so the system frees it when the descriptor closes or the process ends. Both ways
 * of taking share Open and, once holding, write the process id into the file, which
 * HolderProcessId reads through a descriptor of its own.
 */
#include "station/core/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace dactyl::station {

InstanceLock::InstanceLock(std::string path) : m_path(std::move(path)) {}

InstanceLock::~InstanceLock() {
  Release();
  if (m_fd >= 0) ::close(m_fd);
}

bool InstanceLock::Open() {
  if (m_fd >= 0) return true;
  // Never through a link: the lock file is the tool's own.
  m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  return m_fd >= 0;
}

InstanceLock::Attempt InstanceLock::TryTake() {
  if (m_held) return Attempt::Taken;
  if (!Open()) return Attempt::Failed;
  int result = 0;
  do {
    result = ::flock(m_fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  // EWOULDBLOCK: another holder has it; any other error is a failure.
  if (result != 0) return errno == EWOULDBLOCK ? Attempt::HeldElsewhere : Attempt::Failed;
  m_held = true;
  RecordHolder();
  return Attempt::Taken;
}

bool InstanceLock::Take() {
  if (m_held) return true;
  if (!Open()) return false;
  int result = 0;
  do {
    result = ::flock(m_fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return false;
  m_held = true;
  RecordHolder();
  return true;
}

void InstanceLock::Release() {
  if (!m_held) return;
  ::flock(m_fd, LOCK_UN);
  m_held = false;
}

void InstanceLock::RecordHolder() {
  // Only for the message of the one that finds the lock taken; the lock
  // itself does not depend on it.
  const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
  // Truncating first stops a shorter id leaving digits of a longer one: 987 over 12345 would read
  // 98745.
  if (::ftruncate(m_fd, 0) == 0) (void)!::pwrite(m_fd, pid.data(), pid.size(), 0);
}

long InstanceLock::HolderProcessId() const {
  const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char text[32] = {};
  const ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
  ::close(fd);
  if (read <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  // No digits, as in an empty file, give 0.
  return end != text && pid > 0 ? pid : 0;
}

}  // namespace dactyl::station
