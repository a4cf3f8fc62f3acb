/*
 * Reads a file whole only when it is a regular file, reached without following a final symbolic
 * link, and no larger than a limit the caller gives. ReadRegularFile opens with O_NOFOLLOW and
 * O_NONBLOCK and sorts a failed open into Missing, Refused or Unreadable. It then tests the open
 * descriptor with fstat, so the type and size it checks belong to the very file it reads. The read
 * loop never holds more than limit + 1 bytes, so a file that grows during the read is still
 * caught. Descriptor closes the descriptor on every return path.
 */
#include "station/core/bounded_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "station/core/text.h"

namespace dactyl::station {
namespace {

std::string SystemReason(int error) { return SystemErrorText(error); }

}  // namespace

// The first matching file type gives the reason; a mode of no listed type gets the generic text.
std::string NotRegularFileReason(unsigned int mode) {
  if (S_ISLNK(mode)) return "it is a symbolic link; links are neither followed nor written through";
  if (S_ISDIR(mode)) return "it is a folder, not a regular file";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "it is a character device, not a regular file";
  if (S_ISBLK(mode)) return "it is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

namespace {

FileReadResult Outcome(FileReadStatus status, std::string reason, unsigned int mode = 0) {
  FileReadResult result;
  result.status = status;
  result.reason = std::move(reason);
  result.mode = mode;
  return result;
}

FileReadResult Refused(std::string reason, unsigned int mode = 0) {
  return Outcome(FileReadStatus::Refused, std::move(reason), mode);
}

std::string TooLarge(std::int64_t limit) {
  return "it is larger than " + std::to_string(limit) + " bytes, more than such a file holds";
}

// Owns one descriptor and closes it once on destruction; copying is deleted so it cannot be closed
// twice, and a negative value means there is nothing to close.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

FileReadResult ReadRegularFile(const std::string& path, std::int64_t limit) {
  const std::string native = PathFromUtf8(path).string();
  int fd = -1;
  do {
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer (and is
    // then refused); O_NOFOLLOW: a final symbolic link fails the open.
    fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return Outcome(FileReadStatus::Missing, "it does not exist");
    struct stat seen {};
    // These errors can come from the no-follow or non-blocking open of something other than a
    // regular file. lstat names its type for the reason; a regular file with such an error is
    // reported as Unreadable.
    if ((error == ELOOP || error == ENXIO || error == EMLINK) && ::lstat(native.c_str(), &seen) == 0 &&
        !S_ISREG(seen.st_mode)) {
      return Refused(NotRegularFileReason(seen.st_mode));
    }
    return Outcome(FileReadStatus::Unreadable, SystemReason(error));
  }
  const Descriptor file(fd);

  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    return Outcome(FileReadStatus::Unreadable, SystemReason(errno), info.st_mode);
  }
  // Anything that was opened but is not a regular file, such as a FIFO opened without blocking, is
  // refused here.
  if (!S_ISREG(info.st_mode)) return Refused(NotRegularFileReason(info.st_mode));
  const auto tooLarge = [&] { return Refused(TooLarge(limit), info.st_mode); };
  // Checked before any buffer is allocated.
  if (info.st_size > limit) return tooLarge();

  // The file may still grow while it is read: never more than limit + 1 bytes.
  std::string bytes;
  // One byte more than the reported size, so reaching exactly the end shows up as a zero-length
  // read without a resize.
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::int64_t total = 0;
  for (;;) {
    if (total == static_cast<std::int64_t>(bytes.size())) {
      if (total > limit) return tooLarge();
      // When the buffer fills, it grows to min(limit + 1, 2 * total + 4096). With a limit of 65536
      // and a 100-byte file, a full 101-byte buffer grows to 4298.
      bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(limit + 1, total * 2 + 4096)));
    }
    const ssize_t got = ::read(file.get(), bytes.data() + total, bytes.size() - static_cast<std::size_t>(total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return Outcome(FileReadStatus::Unreadable, SystemReason(errno), info.st_mode);
    }
    if (got == 0) break;
    total += got;
  }
  // Reaching limit + 1 bytes means the file grew past the limit while it was read.
  if (total > limit) return tooLarge();
  bytes.resize(static_cast<std::size_t>(total));
  FileReadResult result = Outcome(FileReadStatus::Read, std::string(), info.st_mode);
  result.bytes = std::move(bytes);
  return result;
}

}  // namespace dactyl::station
