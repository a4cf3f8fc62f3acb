// Windows: temporary folders, the environment and files through the Win32
// calls (binary, written through and replaced with MoveFileEx, which may
// overwrite); standard output and error through their handles.
#include <winsock2.h>
#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "os.h"

namespace dactyl::cli {

namespace fs = std::filesystem;

namespace {

// The default argument is evaluated at the call, so failure must be called before anything else
// changes the thread's last error.
std::string failure(const std::string& what, const std::string& file, DWORD code = ::GetLastError()) {
  return what + " " + file + ": " + std::system_category().message(static_cast<int>(code));
}

// Owns one Win32 handle. close reports whether CloseHandle succeeded, so a write error that only
// shows at close can be caught, and the destructor then does nothing.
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
    // The member becomes invalid before CloseHandle runs, so a failed close is never retried.
    return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  HANDLE handle_;
};

// Writes all bytes; false with GetLastError set on a failure.
bool write_all(HANDLE handle, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    DWORD n = 0;
    // WriteFile takes a DWORD length, so the bytes go in pieces of at most 1 << 20 = 1048576
    // bytes: 3 MiB takes three calls.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!::WriteFile(handle, bytes.data() + done, piece, &n, nullptr)) return false;
    // A success that wrote nothing would loop for ever; it is turned into ERROR_WRITE_FAULT.
    if (n == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += n;
  }
  return true;
}

std::string random_suffix() {
  // Static: seeded once per process, mixing random_device with the process id.
  static std::mt19937_64 generator{std::random_device{}() ^ static_cast<std::uint64_t>(::GetCurrentProcessId())};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  // Eight characters from 36 digits and letters give the folder name's suffix.
  for (int i = 0; i < 8; ++i) suffix += digits[generator() % 36];
  return suffix;
}

}  // namespace

fs::path make_private_folder(const std::string& prefix) {
  std::error_code error;
  const auto base = fs::temp_directory_path(error);
  if (!error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto folder = base / (prefix + random_suffix());
      // ERROR_ALREADY_EXISTS means the name is taken and a new suffix is tried, up to 100 times;
      // any other error, or no temporary folder, throws.
      if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
      if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
  }
  throw std::runtime_error("could not create a folder for the virtual reader");
}

std::optional<fs::path> user_state_folder() {
  // 32768 wide characters is the largest value an environment variable can hold.
  std::wstring buffer(32768, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buffer.data(), static_cast<DWORD>(buffer.size()));
  // 0 means unset, empty or failed; n at least the buffer size means it did not fit. Either way
  // nullopt.
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  return fs::path(buffer);
}

void set_environment(const char* name, const std::optional<std::string>& value) {
  const std::wstring wide_name = fs::path(name).wstring();
  // Both the Win32 environment block and the C runtime's copy are set, since getenv reads the
  // runtime's copy and the two are kept apart.
  if (value) {
    ::SetEnvironmentVariableW(wide_name.c_str(), fs::path(*value).wstring().c_str());
    ::_putenv_s(name, value->c_str());
  } else {
    ::SetEnvironmentVariableW(wide_name.c_str(), nullptr);
    ::_putenv_s(name, "");
  }
}

void write_straight(bool to_stdout, const std::string& text) {
  const HANDLE handle = ::GetStdHandle(to_stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  // A process with no console or redirected stream may have no handle; nothing is written then.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  for (std::size_t done = 0; done < text.size();) {
    DWORD n = 0;
    if (!::WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr) || n == 0) return;
    done += n;
  }
}

int close_copy_of_stdout() {
  // Closing a duplicate of stdout makes a write failure the file system holds back show now, while
  // stdout itself stays open; errno is returned.
  const int copy = ::_dup(::_fileno(stdout));
  if (copy >= 0 && ::_close(copy) != 0) return errno;
  return 0;
}

void close_reader_handle(void* handle) {
  // A reader handle is a socket for a virtual reader or a device handle; WSAENOTSOCK is the only
  // error that sends it on to CloseHandle.
  const auto socket = static_cast<SOCKET>(reinterpret_cast<std::uintptr_t>(handle));
  if (::closesocket(socket) == 0 || ::WSAGetLastError() != WSAENOTSOCK) return;
  ::CloseHandle(static_cast<HANDLE>(handle));
}

std::optional<std::string> replace_file(const std::string& file, const std::vector<std::uint8_t>& bytes) {
  const fs::path path(file);
  // INVALID_FILE_ATTRIBUTES also means no file exists there: a new name is written.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return "could not write " + file + ": it is a folder";

  // Never written through a link: it would put the image somewhere the name does not say.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return "could not write " + file + ": it is a link; name the file itself (outputs are never written through links)";
  const fs::path target = path;
  const auto folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path temp;
  HANDLE created = INVALID_HANDLE_VALUE;
  for (int attempt = 0; created == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
    // For C:\out\print.png in process 4242 the first name tried is C:\out\.print.png.4242-0.tmp,
    // beside the target so the move stays on one volume.
    temp = folder / ("." + target.filename().string() + "." + std::to_string(::GetCurrentProcessId()) + "-" +
                     std::to_string(attempt) + ".tmp");
    // CREATE_NEW fails with ERROR_FILE_EXISTS when the name is taken, and the next attempt number
    // is tried; share mode 0 keeps others from opening the file meanwhile.
    created = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
      return failure("could not create a file in", folder.string());
  }
  if (created == INVALID_HANDLE_VALUE) return failure("could not create a file in", folder.string(), ERROR_FILE_EXISTS);
  Handle handle(created);
  // FlushFileBuffers puts the bytes on disk before the move, so the target never names half an
  // image.
  const bool written = write_all(handle.get(), bytes) && ::FlushFileBuffers(handle.get());
  // Saved before close, which may change the last error.
  const DWORD code = ::GetLastError();
  const bool closed = handle.close();
  if (!written || !closed) {
    ::DeleteFileW(temp.c_str());
    // When the writes succeeded but close failed, close's own error is the one reported.
    return failure("could not write", file, written ? ::GetLastError() : code);
  }
  // MOVEFILE_REPLACE_EXISTING overwrites an existing target; MOVEFILE_WRITE_THROUGH returns only
  // once the move is on disk.
  if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return failure("could not write", file, error);
  }
  return std::nullopt;
}

}  // namespace dactyl::cli
