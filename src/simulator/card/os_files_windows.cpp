// Windows: the state file through the Win32 file calls (binary, and replaced
// with MoveFileEx, which may overwrite); the descriptors UniqueFd holds here
// are the server's sockets.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "simulator/card/os_files.h"
#include "simulator/card/unique_fd.h"

namespace dactyl::sim {

namespace {

// The default argument is read at the call site before the message is built; a caller that makes
// another Win32 call first passes the code it saved.
std::string system_error(const std::string& what, const std::filesystem::path& file, DWORD code = ::GetLastError()) {
  return what + " " + file.string() + ": " + std::system_category().message(static_cast<int>(code));
}

// Handle closes the handle it owns when it goes out of scope. release gives up ownership without
// closing. close returns whether CloseHandle succeeded, and a second call returns true without
// closing again.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void release() { handle_ = INVALID_HANDLE_VALUE; }
  bool close() {
    if (!valid()) return true;
    return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  HANDLE handle_;
};

}  // namespace

void close_descriptor(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }

StateBytes read_state_bytes(const std::filesystem::path& file, std::uint64_t max_bytes) {
  StateBytes read;
  auto unusable = [&](std::string why) {
    read.outcome = StateBytes::Outcome::Unusable;
    read.error = std::move(why);
    return read;
  };
  // A failed attribute query falls through to the open, which then sorts the path into Missing or
  // Unusable.
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return unusable("the state file " + file.string() + " is a folder; name a file in it");
  // Sharing read and write lets another process keep the file open for writing meanwhile; the
  // growth check below catches a write that lengthens it.
  Handle handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    const DWORD code = ::GetLastError();
    // A missing folder on the path counts as a missing file, like a missing file itself.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return read;  // Missing
    return unusable(system_error("cannot open the state file", file, code));
  }
  // FILE_TYPE_DISK excludes pipes, consoles and character devices, whatever the path looks like.
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK)
    return unusable("the state file " + file.string() + " is not a regular file (a device, pipe or socket)");
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle.get(), &size)) return unusable(system_error("cannot examine the state file", file));
  if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes)
    return unusable("the state file " + file.string() + " has " + std::to_string(size.QuadPart) +
                    " bytes, more than any card state (" + std::to_string(max_bytes) + ")");

  // One byte more than the size is asked for, so a file that grows meanwhile shows.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart) + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    DWORD n = 0;
    // Each read asks for at most 1 MiB, so the count fits a DWORD; a 3 MiB file takes three full
    // reads, then a one-byte read that returns 0.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 20));
    if (!::ReadFile(handle.get(), bytes.data() + got, want, &n, nullptr))
      return unusable(system_error("cannot read the state file", file));
    if (n == 0) break;
    got += n;
  }
  // got reaches the buffer's size only if the file holds more bytes than GetFileSizeEx reported.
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
  // Deletes the temporary on every failure path, including the read-only refusal, where none was
  // made yet.
  auto fail = [&](const std::string& why) {
    ::DeleteFileW(temp.c_str());
    return std::optional<std::string>(why);
  };
  // The file's attribute is the owner's word: a read-only card is not replaced.
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  // Only the read-only attribute is consulted here; a denied rename is reported when MoveFileExW
  // fails.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return fail("the state file " + file.string() + " is read-only; make it writable or choose another file");
  // A temporary left by a crash is replaced.
  if (!::DeleteFileW(temp.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
    return fail(system_error("cannot remove the old", temp));
  {
    // CREATE_NEW fails if the temporary already exists, and share mode 0 keeps other processes
    // from opening it while it is written.
    Handle handle(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return fail(system_error("cannot create", temp));
    for (std::size_t done = 0; done < bytes.size();) {
      DWORD n = 0;
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      // A successful write of zero bytes is treated as a failure, so the loop cannot spin without
      // progress.
      if (!::WriteFile(handle.get(), bytes.data() + done, piece, &n, nullptr) || n == 0)
        return fail(system_error("cannot write", temp));
      done += n;
    }
    // The rename must not land before the data: a crash leaves the old file or the new one.
    if (!::FlushFileBuffers(handle.get())) return fail(system_error("cannot flush", temp));
    // The close result is checked because a failed close can still lose data; after close, the
    // destructor finds the handle invalid and does nothing.
    if (!handle.close()) return fail(system_error("cannot write", temp));
  }
  // REPLACE_EXISTING lets the move overwrite the old file; WRITE_THROUGH makes the call return
  // only once the move has been flushed to disk.
  if (!::MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(system_error("cannot replace", file));
  return std::nullopt;
}

// handle_ holds the HANDLE that lock_state_file cast to intptr_t.
StateFileLock::~StateFileLock() {
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing releases the lock
}

// The lock is one byte far past the holder's process number, so a second run
// can still read the number it is told to wait for.
StateLockOutcome lock_state_file(const std::filesystem::path& file) {
  StateLockOutcome result;
  auto lock_path = file;
  lock_path += L".lock";
  // OPEN_ALWAYS opens an existing lock file or creates one. Sharing read and write lets a second
  // run open it to read the holder's number while the first holds its byte lock.
  Handle handle(::CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid() || ::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    result.why = handle.valid() ? "the lock " + lock_path.string() + " is not a regular file"
                                : system_error("cannot create the lock", lock_path);
    return result;
  }
  OVERLAPPED far_byte{};
  far_byte.Offset = 0x7FFFFFFF;
  // LOCKFILE_FAIL_IMMEDIATELY makes a held lock fail at once with ERROR_LOCK_VIOLATION; any other
  // error leaves the card Unlocked.
  if (!::LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &far_byte)) {
    if (::GetLastError() != ERROR_LOCK_VIOLATION) {
      result.why = system_error("cannot lock", lock_path);
      return result;
    }
    char text[32] = {};
    DWORD n = 0;
    std::string holder;
    // On this new handle nothing has moved the file position, so ReadFile starts at offset 0 and
    // reads up to 31 bytes of the holder's number.
    if (::ReadFile(handle.get(), text, sizeof text - 1, &n, nullptr)) holder.assign(text, n);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
    result.outcome = StateLockOutcome::Outcome::Held;
    result.why = "the virtual card " + file.string() + " is in use by another run" +
                 (holder.empty() ? std::string() : " (process " + holder + ")");
    return result;
  }
  const std::string pid = std::to_string(::GetCurrentProcessId()) + "\n";
  DWORD written = 0;
  // SetEndOfFile cuts the file at the current position, which is still 0, so a shorter number
  // leaves no tail of an older one; a failed write is ignored.
  if (::SetEndOfFile(handle.get()))
    ::WriteFile(handle.get(), pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  result.outcome = StateLockOutcome::Outcome::Taken;
  // The raw handle is taken before release, because release sets the stored value to
  // INVALID_HANDLE_VALUE; after that, Handle's destructor leaves it open.
  HANDLE taken = handle.get();
  handle.release();
  result.lock = std::make_unique<StateFileLock>(reinterpret_cast<std::intptr_t>(taken));
  return result;
}

}  // namespace dactyl::sim
