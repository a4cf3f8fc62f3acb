#include "station/core/bounded_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dactyl::station {
namespace {

QString SystemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

QString NotRegularFileReason(unsigned int mode) {
  if (S_ISLNK(mode)) return QStringLiteral("it is a symbolic link; links are neither followed nor written through");
  if (S_ISDIR(mode)) return QStringLiteral("it is a folder, not a regular file");
  if (S_ISFIFO(mode)) return QStringLiteral("it is a FIFO, not a regular file");
  if (S_ISCHR(mode)) return QStringLiteral("it is a character device, not a regular file");
  if (S_ISBLK(mode)) return QStringLiteral("it is a block device, not a regular file");
  if (S_ISSOCK(mode)) return QStringLiteral("it is a socket, not a regular file");
  return QStringLiteral("it is not a regular file");
}

namespace {

FileReadResult Outcome(FileReadStatus status, QString reason, unsigned int mode = 0) {
  FileReadResult result;
  result.status = status;
  result.reason = std::move(reason);
  result.mode = mode;
  return result;
}

FileReadResult Refused(QString reason, unsigned int mode = 0) {
  return Outcome(FileReadStatus::Refused, std::move(reason), mode);
}

QString TooLarge(qint64 limit) { return QStringLiteral("it is larger than %1 bytes, more than such a file holds").arg(limit); }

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

FileReadResult ReadRegularFile(const QString& path, qint64 limit) {
  const QByteArray native = QFile::encodeName(path);
  int fd = -1;
  do {
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer (and is
    // then refused); O_NOFOLLOW: a final symbolic link fails the open.
    fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return Outcome(FileReadStatus::Missing, QStringLiteral("it does not exist"));
    struct stat seen {};
    if ((error == ELOOP || error == ENXIO || error == EMLINK) && ::lstat(native.constData(), &seen) == 0 &&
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
  if (!S_ISREG(info.st_mode)) return Refused(NotRegularFileReason(info.st_mode));
  const auto tooLarge = [&] { return Refused(TooLarge(limit), info.st_mode); };
  if (info.st_size > limit) return tooLarge();

  // The file may still grow while it is read: never more than limit + 1 bytes.
  QByteArray bytes;
  bytes.resize(static_cast<qsizetype>(info.st_size) + 1);
  qint64 total = 0;
  for (;;) {
    if (total == bytes.size()) {
      if (total > limit) return tooLarge();
      bytes.resize(static_cast<qsizetype>(std::min<qint64>(limit + 1, total * 2 + 4096)));
    }
    const ssize_t got = ::read(file.get(), bytes.data() + total, static_cast<std::size_t>(bytes.size() - total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      return Outcome(FileReadStatus::Unreadable, SystemReason(errno), info.st_mode);
    }
    if (got == 0) break;
    total += got;
  }
  if (total > limit) return tooLarge();
  bytes.resize(static_cast<qsizetype>(total));
  FileReadResult result = Outcome(FileReadStatus::Read, QString(), info.st_mode);
  result.bytes = std::move(bytes);
  return result;
}

}  // namespace dactyl::station
