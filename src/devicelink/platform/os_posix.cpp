// Operating-system services on Linux and other POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/os_services.h"

namespace dactyl::link::platform {

std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  // The kernel's /proc/self/exe link names the running program; any error reading it gives
  // nullopt.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

LocalTime local_time_now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  // The millisecond part of the same instant that `seconds` holds, 0 to 999 for times after the
  // epoch.
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  localtime_r(&seconds, &parts);
  // std::tm counts years from 1900 and months from 0, hence the +1900 and +1.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,       parts.tm_hour,
          parts.tm_min,         parts.tm_sec,     static_cast<int>(ms)};
}

bool is_hidden_system_or_temporary(const std::filesystem::directory_entry& entry) {
  // Only a leading dot is checked, so "." and ".." also count as hidden.
  return entry.path().filename().string().starts_with(".");
}

// No conversion is done here: the line is returned byte for byte.
std::string to_ansi(const std::string& ascii_line) { return ascii_line; }

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool is_system_program_folder(const std::filesystem::path& folder) {
  const std::filesystem::path normal = folder.lexically_normal();
  auto part = normal.begin();
  // Only absolute paths qualify. For example, "/usr/local/lib" gives the parts "/", "usr", … and
  // is true; "usr/bin" fails the "/" test; "/" alone has no second part and is false.
  if (part == normal.end() || *part != "/" || ++part == normal.end()) return false;
  return *part == "usr" || *part == "bin" || *part == "sbin" || *part == "opt";
}

std::optional<std::filesystem::path> user_state_folder() {
  if (auto state = environment("XDG_STATE_HOME")) {
    std::filesystem::path folder(*state);
    // A relative XDG_STATE_HOME is ignored and HOME is tried instead.
    if (folder.is_absolute()) return folder;
  }
  if (auto home = environment("HOME"); home && std::filesystem::path(*home).is_absolute())
    return std::filesystem::path(*home) / ".local" / "state";
  return std::nullopt;
}

std::optional<SmallFile> read_regular_file_head(const std::filesystem::path& path, std::size_t max_bytes,
                                                std::string* why) {
  auto refuse = [&](const char* reason) -> std::optional<SmallFile> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  // O_NONBLOCK keeps a FIFO with no writer from blocking the open itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return refuse("cannot open");
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return refuse("not a regular file");
  }
  SmallFile file;
  // One byte more than the limit is read to learn whether the file goes on. With max_bytes 4 and a
  // 10-byte file, 5 bytes are read, so `whole` is false and the bytes are cut back to 4.
  file.bytes.resize(max_bytes + 1);
  std::size_t got = 0;
  while (got < file.bytes.size()) {
    const ssize_t n = ::read(fd, file.bytes.data() + got, file.bytes.size() - got);
    // A read interrupted by a signal is simply retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return refuse("cannot read");
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  file.whole = got <= max_bytes;
  file.bytes.resize(std::min(got, max_bytes));
  return file;
}

bool append_to_regular_file(const std::filesystem::path& path, std::string_view bytes) noexcept {
  // O_NOFOLLOW refuses a link in the last place (a dangling one included, so
  // no file is created where it points); O_NONBLOCK keeps a FIFO without a
  // reader from holding the caller.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return false;
  // A file with another name too (a hard link) may be anyone's: it is no log file.
  struct stat info {};
  bool written = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin without progress.
    if (n <= 0) written = false;
    else done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return written;
}

bool remove_regular_file(const std::filesystem::path& path) noexcept {
  struct stat info {};
  // lstat looks at the name itself, so a symbolic link is not a regular file and is refused. A
  // name that does not exist already counts as removed.
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return false;
  // Replaced by a link since: unlink removes the name, never what it points to.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace dactyl::link::platform
