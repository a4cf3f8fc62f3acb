// File descriptors as library handles: the descriptor cast through intptr_t.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace dactyl::link::posix {

inline void* to_handle(int fd) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)); }
inline int to_fd(void* handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }

// Descriptor 0 would read as the null handle; move low descriptors out of the way.
inline int keep_above_std_streams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

inline bool close_handle(void* handle) { return handle != nullptr && ::close(to_fd(handle)) == 0; }

}  // namespace dactyl::link::posix
