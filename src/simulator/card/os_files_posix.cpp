/*
 * Implements the header's state-file calls with POSIX calls. read_state_bytes opens without
 * blocking and checks type and size through fstat on the open descriptor. It then reads one byte
 * past that size, to catch a file that grows. replace_state_bytes writes a fresh temporary with
 * the old file's mode, fsyncs and closes it, then renames it over the file, removing the temporary
 * on any failure. lock_state_file takes a non-blocking flock on a sibling .lock file and writes
 * its process number there; the descriptor then passes to StateFileLock, whose destructor closes
 * it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "simulator/card/os_files.h"
#include "simulator/card/unique_fd.h"

namespace dactyl::sim {

namespace {

// Reads errno when called, so nothing may change errno between the failing call and this one;
// callers that close a descriptor first save and restore errno around the close.
std::string system_error(const std::string& what, const std::filesystem::path& file) {
  return what + " " + file.string() + ": " + std::strerror(errno);
}

// Loops because write may take fewer bytes than asked. An interrupted call is retried; any other
// error or a zero-byte write returns false, and the caller builds its message from errno.
bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void close_descriptor(int fd) { ::close(fd); }

StateBytes read_state_bytes(const std::filesystem::path& file, std::uint64_t max_bytes) {
  StateBytes read;
  auto unusable = [&](std::string why) {
    read.outcome = StateBytes::Outcome::Unusable;
    read.error = std::move(why);
    return read;
  };
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  // Only ENOENT counts as Missing; any other open failure, such as a denied permission, is
  // Unusable.
  if (!fd) {
    if (errno == ENOENT) return read;  // Missing
    return unusable(system_error("cannot open the state file", file));
  }
  // The checks use fstat on the descriptor already open, so type and size describe the file
  // actually read, not whatever the path names a moment later.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return unusable(system_error("cannot examine the state file", file));
  if (S_ISDIR(info.st_mode)) return unusable("the state file " + file.string() + " is a folder; name a file in it");
  if (!S_ISREG(info.st_mode))
    return unusable("the state file " + file.string() + " is not a regular file (a device, pipe or socket)");
  // The size is refused before any buffer is allocated: with max_bytes 4096, a 5000-byte file
  // never gets a 5001-byte vector.
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
    return unusable("the state file " + file.string() + " has " + std::to_string(info.st_size) +
                    " bytes, more than any card state (" + std::to_string(max_bytes) + ")");

  // One byte more than the size is asked for, so a file that grows meanwhile shows.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  // Trace: a 100-byte file gets a 101-byte buffer; read returns 100, then 0 at end of file, so got
  // stays 100 and the vector is cut to 100.
  std::size_t got = 0;
  while (got < bytes.size()) {
    const auto n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unusable(system_error("cannot read the state file", file));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // got can only reach the buffer's size if the file held more bytes than fstat reported.
  if (got == bytes.size()) return unusable("the state file " + file.string() + " grew while it was read");
  bytes.resize(got);
  read.outcome = StateBytes::Outcome::Read;
  read.bytes = std::move(bytes);
  return read;
}

std::optional<std::string> replace_state_bytes(const std::filesystem::path& file,
                                               const std::vector<std::uint8_t>& bytes) {
  auto temp = file;
  temp += ".tmp";
  // Removes the temporary on every failure path, including the read-only refusal, where none was
  // made yet.
  auto fail = [&](const std::string& why) {
    ::unlink(temp.c_str());
    return std::optional<std::string>(why);
  };
  // The file's mode is the owner's word: a read-only card is not replaced,
  // and the new file keeps the old one's permissions.
  mode_t mode = 0644;
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) {
    // Refused if every write bit is clear, or if access says this process may not write the file.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(file.c_str(), W_OK) != 0)
      return fail("the state file " + file.string() + " is read-only; make it writable or choose another file");
    // Only the permission bits are carried over; if the file does not exist yet, the new one gets
    // 0644.
    mode = info.st_mode & 0777;
  }
  {
    // A temporary left by a crash is replaced; one that is a link is not followed.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return fail(system_error("cannot remove the old", temp));
    // O_EXCL with O_NOFOLLOW makes the open fail rather than write through a link or into a file
    // made since the unlink. It is created 0600, and fchmod then sets the exact mode, which the
    // creation mode alone would have had reduced by the umask.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(system_error("cannot create", temp));
    if (::fchmod(fd, mode) != 0) {
      // errno is saved so the message reports the fchmod error, not anything close sets.
      const int saved_errno = errno;
      ::close(fd);
      errno = saved_errno;
      return fail(system_error("cannot set the permissions of", temp));
    }
    // The rename must not land before the data: a crash leaves the old file or the new one.
    const char* failed = !write_all(fd, bytes) ? "cannot write" : ::fsync(fd) != 0 ? "cannot flush" : nullptr;
    // A close error is reported only when nothing failed before it; otherwise errno is restored so
    // the message names the earlier failure.
    const int saved_errno = errno;
    if (::close(fd) != 0 && !failed) return fail(system_error("cannot write", temp));
    errno = saved_errno;
    if (failed) return fail(system_error(failed, temp));
  }
  // The temporary is beside the file, so the rename stays within one folder and replaces the old
  // file in one step.
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail(system_error("cannot replace", file));
  return std::nullopt;
}

// handle_ holds the int descriptor that lock_state_file released from its UniqueFd.
StateFileLock::~StateFileLock() { ::close(static_cast<int>(handle_)); }  // closing releases the flock

StateLockOutcome lock_state_file(const std::filesystem::path& file) {
  StateLockOutcome result;
  auto lock_path = file;
  lock_path += ".lock";
  // Without O_EXCL an existing lock file is reused, so a file left by an earlier run does not
  // block; only a held flock does.
  UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644));
  struct stat info {};
  // A failed open, a failed fstat or a non-regular file at the path all leave the outcome at its
  // default, Unlocked, with the reason in why.
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    result.why = fd ? "the lock " + lock_path.string() + " is not a regular file"
                    : system_error("cannot create the lock", lock_path);
    return result;
  }
  // flock, not fcntl locks: two readers in one process exclude each other too.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // EWOULDBLOCK means another open file holds the lock; any other error also leaves the card
    // Unlocked.
    if (errno != EWOULDBLOCK) {
      result.why = system_error("cannot lock", lock_path);
      return result;
    }
    char text[32] = {};
    // Reads at most 31 bytes from offset 0 with pread, leaving room for the array's final zero,
    // then trims trailing newlines and spaces.
    const auto n = ::pread(fd.get(), text, sizeof text - 1, 0);
    std::string holder = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    result.outcome = StateLockOutcome::Outcome::Held;
    result.why = "the virtual card " + file.string() + " is in use by another run" +
                 (holder.empty() ? std::string() : " (process " + holder + ")");
    return result;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncating first keeps a shorter number from leaving a tail of an older one: over "12345\n",
  // pid 99 would otherwise read "99\n45\n". A failed write is ignored, so the lock is still taken
  // but names no holder.
  if (::ftruncate(fd.get(), 0) == 0) (void)!::pwrite(fd.get(), pid.data(), pid.size(), 0);
  result.outcome = StateLockOutcome::Outcome::Taken;
  // release hands the descriptor to StateFileLock, so UniqueFd no longer closes it and the flock
  // stays held until the lock object is destroyed.
  result.lock = std::make_unique<StateFileLock>(fd.release());
  return result;
}

}  // namespace dactyl::sim
