// Reading one of the tool's files on Windows: opened without following a
// reparse point (a symbolic link or junction), and only a disk file (never a
// pipe or a device) of at most its kind's size is read.
#include "station/core/bounded_file.h"

#include <sys/stat.h>

#include "station/core/text.h"
#include "station/core/win32_handle.h"

namespace dactyl::station {

namespace {

// Leaves `mode` at 0 and `bytes` empty.
FileReadResult Outcome(FileReadStatus status, std::string reason) {
  FileReadResult result;
  result.status = status;
  result.reason = std::move(reason);
  return result;
}

}  // namespace

std::string NotRegularFileReason(unsigned int mode) {
  if ((mode & S_IFMT) == S_IFDIR) return "it is a folder, not a regular file";
  if ((mode & S_IFMT) == S_IFIFO) return "it is a pipe, not a regular file";
  if ((mode & S_IFMT) == S_IFCHR) return "it is a device, not a regular file";
  return "it is not a regular file";
}

FileReadResult ReadRegularFile(const std::string& path, std::int64_t limit) {
  const std::wstring native = PathFromUtf8(path).wstring();
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself rather than its target, so the
  // attribute check below can refuse it. BACKUP_SEMANTICS lets a folder open, so it is refused
  // with a clear reason. The share flags leave others free to read, write or delete the file
  // meanwhile.
  Win32Handle file(CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                               nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    // A missing file or path gives Missing with an empty reason.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Outcome(FileReadStatus::Missing, {});
    // Only access and sharing errors count as Unreadable; every other open error is Refused, with
    // the system's text.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
      return Outcome(FileReadStatus::Unreadable, Win32ErrorText(error));
    return Outcome(FileReadStatus::Refused, Win32ErrorText(error));
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK)
    return Outcome(FileReadStatus::Refused, "it is a pipe or a device, not a regular file");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info))
    return Outcome(FileReadStatus::Unreadable, Win32ErrorText(GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return Outcome(FileReadStatus::Refused,
                   "it is a symbolic link or junction; links are neither followed nor written through");
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return Outcome(FileReadStatus::Refused, "it is a folder, not a regular file");
  // The two 32-bit halves are combined into the full 64-bit size.
  const std::int64_t size =
      (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | static_cast<std::int64_t>(info.nFileSizeLow);
  if (size > limit)
    return Outcome(FileReadStatus::Refused,
                   "it is larger than " + std::to_string(limit) + " bytes, more than such a file holds");
  FileReadResult result;
  // A regular file that can be read and written, since this platform has no other mode to report.
  result.mode = S_IFREG | S_IREAD | S_IWRITE;
  // Sized to the size already checked, so a file that grows afterwards never pushes the read past
  // the limit.
  result.bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < result.bytes.size()) {
    DWORD read = 0;
    if (!ReadFile(file.get(), result.bytes.data() + got, static_cast<DWORD>(result.bytes.size() - got), &read, nullptr))
      return Outcome(FileReadStatus::Unreadable, Win32ErrorText(GetLastError()));
    if (read == 0) break;  // the file shrank meanwhile
    got += read;
  }
  result.bytes.resize(got);
  result.status = FileReadStatus::Read;
  return result;
}

}  // namespace dactyl::station
