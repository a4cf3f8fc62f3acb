// Replacing one of the tool's files whole or not at all on Windows: a
// temporary file beside it, flushed, then moved over the name in one step
// (MoveFileEx replaces the name itself, never what a link points to).
// Permissions follow the folder's: "owner only" has no mode bits to set here.
#include "station/core/atomic_file.h"

#include <cstring>
#include <random>

#include "station/core/text.h"
#include "station/core/win32_handle.h"

namespace dactyl::station {

namespace {

std::string RandomSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kLetters) - 2);
  std::string suffix(6, '\0');
  for (char& c : suffix) c = kLetters[pick(generator)];
  return suffix;
}

bool IsTemporaryName(const std::string& name) {
  const std::size_t marker = std::strlen(kTemporaryFileMarker);
  if (name.size() < marker + 7) return false;  // at least one character of the saved file's name
  const std::size_t tail = name.size() - 6;
  if (name.compare(tail - marker, marker, kTemporaryFileMarker) != 0) return false;
  for (std::size_t i = tail; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& content, const char* what, std::string* why,
                         SavedFileMode) {
  const auto fail = [&](const std::string& reason) {
    if (why != nullptr) {
      *why = reason;
    } else {
      Warn(std::string(what) + " not saved to " + path + ": " + reason);
    }
    return false;
  };
  const std::wstring target = PathFromUtf8(path).wstring();
  // Only a regular file is replaced; a link or a folder is left as it is,
  // and so is a file made read-only.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
      return fail("it is a symbolic link or junction; links are neither followed nor written through");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail("it is a folder, not a regular file");
    if (attributes & FILE_ATTRIBUTE_READONLY) return fail("the file is read-only");
  }
  std::wstring temporary;
  Win32Handle file;
  for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
    temporary = PathFromUtf8(path + kTemporaryFileMarker + RandomSuffix()).wstring();
    // No sharing: a starting instance's clean-up cannot remove it while this
    // save holds it open.
    file.Reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS) return fail(Win32ErrorText(GetLastError()));
  }
  if (!file.valid()) return fail("no temporary file could be made beside it");
  const auto discard = [&](const std::string& reason) {
    file.Close();
    DeleteFileW(temporary.c_str());
    return fail(reason);
  };
  std::size_t done = 0;
  while (done < content.size()) {
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data() + done, static_cast<DWORD>(content.size() - done), &written, nullptr) ||
        written == 0)
      return discard(Win32ErrorText(GetLastError()));
    done += written;
  }
  if (!FlushFileBuffers(file.get())) return discard(Win32ErrorText(GetLastError()));
  file.Close();
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return fail(Win32ErrorText(error));
  }
  return true;
}

int RemoveStaleTemporaryFiles(const std::string& folder) {
  const std::wstring pattern = (PathFromUtf8(folder) / L"*").wstring();
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    const std::string name = PathToUtf8(std::filesystem::path(found.cFileName));
    if (!IsTemporaryName(name)) continue;
    // A live save holds its file without sharing: the delete fails for it.
    if (DeleteFileW((PathFromUtf8(folder) / found.cFileName).wstring().c_str())) ++removed;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return removed;
}

}  // namespace dactyl::station
