#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "os.h"

namespace dactyl::cli {

namespace {

std::string failure(const std::string& what, const std::string& file, int error) {
  return what + " " + file + ": " + std::strerror(error);
}

// Writes all bytes and closes `fd`; nullopt when every step succeeded.
std::optional<std::string> write_and_close(int fd, const std::string& name, const std::vector<std::uint8_t>& bytes,
                                           bool flush_to_disk) {
  int error = 0;
  for (std::size_t done = 0; done < bytes.size() && error == 0;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    else done += static_cast<std::size_t>(n);
  }
  if (error == 0 && flush_to_disk && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) return failure("could not write", name, error);
  return std::nullopt;
}

}  // namespace

std::filesystem::path make_private_folder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("could not create a folder for the virtual reader");
  return pattern;
}

std::optional<std::filesystem::path> user_state_folder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) return std::filesystem::path(state);
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local" / "state";
  return std::nullopt;
}

void set_environment(const char* name, const std::optional<std::string>& value) {
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

void write_straight(bool to_stdout, const std::string& text) {
  const int fd = to_stdout ? STDOUT_FILENO : STDERR_FILENO;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

int close_copy_of_stdout() {
  const int copy = ::dup(STDOUT_FILENO);
  if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) return errno;
  return 0;
}

void close_reader_handle(void* handle) { ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle))); }

std::optional<std::string> replace_file(const std::string& file, const std::vector<std::uint8_t>& bytes) {
  // Only a regular file or a new name is written, and never through a link:
  // opening a FIFO nobody reads would wait for ever, and a link (dangling or
  // not) would put the image somewhere the name does not say.
  struct stat existing {};
  const bool exists = ::lstat(file.c_str(), &existing) == 0;
  if (exists && S_ISLNK(existing.st_mode))
    return "could not write " + file + ": it is a link; name the file itself (outputs are never written through links)";
  if (exists && S_ISDIR(existing.st_mode)) return "could not write " + file + ": it is a folder";
  if (exists && !S_ISREG(existing.st_mode))
    return "could not write " + file + ": it is not a regular file (a device, FIFO or socket)";

  // The rename replaces the name itself: should a link or FIFO appear there
  // after the check, it is replaced, never opened.
  const std::filesystem::path target = file;
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const mode_t mode = exists ? (existing.st_mode & 07777) : 0666;  // a new file: as the umask says
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                      std::to_string(attempt) + ".tmp"))
               .string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return failure("could not create a file in", folder.string(), errno);
  }
  if (fd < 0) return failure("could not create a file in", folder.string(), EEXIST);
  if (auto failed = write_and_close(fd, file, bytes, true)) {
    ::unlink(temp.c_str());
    return failed;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return failure("could not write", file, error);
  }
  return std::nullopt;
}

}  // namespace dactyl::cli
