#include "station/core/atomic_file.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "station/core/bounded_file.h"
#include "station/core/text.h"

namespace dactyl::station {
namespace {

std::string SystemReason(int error) { return SystemErrorText(error); }

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd = -1;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool LockRetrying(int fd, int operation) {
  int result = -1;
  do result = ::flock(fd, operation);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

bool WriteAll(int fd, const std::string& content, int* error) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      *error = written < 0 ? errno : ENOSPC;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

std::string RandomSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kLetters) - 2);
  std::string suffix(6, '\0');
  for (char& c : suffix) c = kLetters[pick(generator)];
  return suffix;
}

bool IsTemporaryName(const char* name) {
  const std::size_t length = std::strlen(name);
  const std::size_t marker = std::strlen(kTemporaryFileMarker);
  if (length < marker + 7) return false;  // at least one character of the saved file's name
  const char* tail = name + length - 6;
  if (std::strncmp(tail - marker, kTemporaryFileMarker, marker) != 0) return false;
  for (int i = 0; i < 6; ++i) {
    const char c = tail[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A temporary file beside `target`, created (never opened through a link),
// locked for as long as it is open, and still named in the folder.
int CreateTemporary(const std::string& target, mode_t mode, std::string* name, int* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = target + kTemporaryFileMarker + RandomSuffix();
    const int fd = OpenRetrying(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = errno;
      return -1;
    }
    // The lock tells a starting instance's clean-up that this save is alive;
    // should the clean-up have removed the name just before, start again.
    struct stat info {};
    if (!LockRetrying(fd, LOCK_EX) || ::fstat(fd, &info) != 0 || info.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    return fd;
  }
  *error = EEXIST;
  return -1;
}

void SyncFolderOf(const std::string& path) {
  const std::string folder = std::filesystem::absolute(path).parent_path().string();
  const int fd = OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& content, const char* what, std::string* why,
                         SavedFileMode mode) {
  const auto fail = [&](const std::string& reason) {
    if (why != nullptr) {
      *why = reason;
    } else {
      Warn(std::string(what) + " not saved to " + path + ": " + reason);
    }
    return false;
  };
  const std::string target = PathFromUtf8(path).string();

  // Only a regular file is replaced; a link is never written through.
  struct stat old {};
  const bool replacing = ::lstat(target.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode)) return fail(NotRegularFileReason(old.st_mode));
  // A file made read-only is kept so.
  if (replacing && ::access(target.c_str(), W_OK) != 0) return fail(SystemReason(errno));

  mode_t created = 0666;
  if (mode == SavedFileMode::OwnerOnly || replacing) created = S_IRUSR | S_IWUSR;
  std::string temporary;
  int error = 0;
  const int fd = CreateTemporary(target, created, &temporary, &error);
  if (fd < 0) return fail(SystemReason(error));

  const auto discard = [&](const std::string& reason) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return fail(reason);
  };
  // A replaced file keeps its permissions, but its owner can always read
  // what was saved (a settings file saved write-only would be lost to the
  // next start).
  const mode_t wanted =
      mode == SavedFileMode::OwnerOnly ? (S_IRUSR | S_IWUSR) : ((old.st_mode & 0777) | S_IRUSR | S_IWUSR);
  if ((mode == SavedFileMode::OwnerOnly || replacing) && ::fchmod(fd, wanted) != 0)
    return discard("the file's permissions cannot be set: " + SystemReason(errno));
  if (!WriteAll(fd, content, &error)) return discard(SystemReason(error));
  if (::fsync(fd) != 0) return discard(SystemReason(errno));
  // rename() replaces the name itself: a link that appeared at `path` since
  // the check is replaced, its target is not touched.
  if (::rename(temporary.c_str(), target.c_str()) != 0) return discard(SystemReason(errno));
  ::close(fd);
  SyncFolderOf(target);
  return true;
}

int RemoveStaleTemporaryFiles(const std::string& folder) {
  const int dirFd = OpenRetrying(PathFromUtf8(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* listing = ::fdopendir(::dup(dirFd));
  if (listing == nullptr) {
    ::close(dirFd);
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;  // a link, or gone already
    struct stat open {};
    struct stat named {};
    // Only a regular file that no live save holds, and only while its name
    // still leads to the very file that was checked.
    if (::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == open.st_dev &&
        named.st_ino == open.st_ino && ::unlinkat(dirFd, entry->d_name, 0) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  ::closedir(listing);
  ::close(dirFd);
  return removed;
}

}  // namespace dactyl::station
