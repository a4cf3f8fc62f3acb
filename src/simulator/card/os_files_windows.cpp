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

std::string system_error(const std::string& what, const std::filesystem::path& file, DWORD code = ::GetLastError()) {
  return what + " " + file.string() + ": " + std::system_category().message(static_cast<int>(code));
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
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
  const DWORD attributes = ::GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return unusable("the state file " + file.string() + " is a folder; name a file in it");
  Handle handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return read;  // Missing
    return unusable(system_error("cannot open the state file", file, code));
  }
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
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 20));
    if (!::ReadFile(handle.get(), bytes.data() + got, want, &n, nullptr))
      return unusable(system_error("cannot read the state file", file));
    if (n == 0) break;
    got += n;
  }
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
  auto fail = [&](const std::string& why) {
    ::DeleteFileW(temp.c_str());
    return std::optional<std::string>(why);
  };
  // A temporary left by a crash is replaced.
  if (!::DeleteFileW(temp.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
    return fail(system_error("cannot remove the old", temp));
  {
    Handle handle(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return fail(system_error("cannot create", temp));
    for (std::size_t done = 0; done < bytes.size();) {
      DWORD n = 0;
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      if (!::WriteFile(handle.get(), bytes.data() + done, piece, &n, nullptr) || n == 0)
        return fail(system_error("cannot write", temp));
      done += n;
    }
    // The rename must not land before the data: a crash leaves the old file or the new one.
    if (!::FlushFileBuffers(handle.get())) return fail(system_error("cannot flush", temp));
    if (!handle.close()) return fail(system_error("cannot write", temp));
  }
  if (!::MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(system_error("cannot replace", file));
  return std::nullopt;
}

}  // namespace dactyl::sim
