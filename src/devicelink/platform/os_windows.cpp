// Operating-system services on Windows.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/os_services.h"
#include "protocol/text.h"

namespace dactyl::link::platform {

using protocol::from_utf8, protocol::to_utf8;

namespace {

// The longest path the system hands out (the \\?\ form); the buffer grows
// towards it only when a shorter one was cut off.
constexpr DWORD kLongestPath = 32768;

}  // namespace

std::optional<std::filesystem::path> executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), size);
    if (n == 0) return std::nullopt;
    if (n < size) return std::filesystem::path(std::wstring(buffer.data(), n));
    if (size >= kLongestPath) return std::nullopt;  // cut off even at the longest
    buffer.resize(std::min<DWORD>(size * 2, kLongestPath));
  }
}

LocalTime local_time_now() {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

bool is_hidden_system_or_temporary(const std::filesystem::directory_entry& entry) {
  const DWORD attributes = ::GetFileAttributesW(entry.path().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // gone or unreadable: not a log file
  return (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY)) != 0;
}

std::string to_ansi(const std::string& line) {
  // The line arrives as UTF-8 ending in CR LF; the file holds it in the ANSI
  // code page, at most 256 bytes. A line that grows past that when converted
  // loses characters from its text, never its CR LF.
  constexpr std::size_t kMaxBytes = 256;
  std::wstring wide = from_utf8(line);
  std::wstring ending;
  if (wide.size() >= 2 && wide.compare(wide.size() - 2, 2, L"\r\n") == 0) {
    wide.resize(wide.size() - 2);
    ending = L"\r\n";
  }
  auto convert = [](const std::wstring& text) {
    if (text.empty()) return std::string();
    const int length = static_cast<int>(text.size());
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), length, out.data(), size, nullptr, nullptr);
    return out;
  };
  std::string out = convert(wide);
  while (out.size() + ending.size() > kMaxBytes && !wide.empty()) {
    wide.pop_back();
    out = convert(wide);
  }
  return out + convert(ending);
}

std::optional<std::string> environment(const char* name) {
  const std::wstring wide_name = from_utf8(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set, but empty
    }
    if (n < buffer.size()) return to_utf8(std::wstring_view(buffer.data(), n));
    buffer.resize(n);  // n is the size needed, terminator included
  }
}

std::optional<SmallFile> read_regular_file_head(const std::filesystem::path& path, std::size_t max_bytes,
                                                std::string* why) {
  auto refuse = [&](const char* reason) -> std::optional<SmallFile> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return refuse("not a regular file");
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return refuse("cannot open");
  if (::GetFileType(file) != FILE_TYPE_DISK) {  // pipes and devices would block or never end
    ::CloseHandle(file);
    return refuse("not a regular file");
  }
  SmallFile result;
  result.bytes.resize(max_bytes + 1);
  std::size_t got = 0;
  while (got < result.bytes.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(result.bytes.size() - got, 1u << 20));
    if (!::ReadFile(file, result.bytes.data() + got, want, &n, nullptr)) {
      ::CloseHandle(file);
      return refuse("cannot read");
    }
    if (n == 0) break;
    got += n;
  }
  ::CloseHandle(file);
  result.whole = got <= max_bytes;
  result.bytes.resize(std::min(got, max_bytes));
  return result;
}

bool append_to_regular_file(const std::filesystem::path& path, std::string_view bytes) noexcept {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link (or junction) itself, never
  // what it names; it is then refused below like a folder or a device.
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool written = ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
                 (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
                 info.nNumberOfLinks == 1;  // a file with another name too may be anyone's
  for (std::size_t done = 0; written && done < bytes.size();) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!::WriteFile(file, bytes.data() + done, want, &n, nullptr) || n == 0) written = false;
    else done += n;
  }
  ::CloseHandle(file);
  return written;
}

bool remove_regular_file(const std::filesystem::path& path) noexcept {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return false;
  return ::DeleteFileW(path.c_str()) != 0 || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

// A Windows program keeps its files in its own folder; the system redirects a
// user who may not write there.
bool is_system_program_folder(const std::filesystem::path&) { return false; }

std::optional<std::filesystem::path> user_state_folder() { return std::nullopt; }

}  // namespace dactyl::link::platform
