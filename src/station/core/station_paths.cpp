/*
 * Picks the folder the tool keeps its files in and supplies the platform lookups that choice
 * needs. StationFolder tries DACTYLSTATION_HOME first, then the executable's folder when it is
 * writable and not a shared install location, then the per-user configuration folder. It creates
 * the result and returns it absolute and normalised. All paths pass through as UTF-8, and several
 * lookups return an empty string on failure.
 */
#include "station/core/station_paths.h"

#include <filesystem>
#include <system_error>

#include "station/core/text.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX  // the compiler may define it already
#endif
#include <windows.h>
#include <shlobj.h>
#else
#include <unistd.h>
#endif

namespace dactyl::station {

namespace {

constexpr const char* kToolName = "DactylStation";

// On Windows only the read-only attribute decides. On POSIX, access() tests write permission.
bool IsWritableFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return false;
#if defined(_WIN32)
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
#else
  return ::access(folder.c_str(), W_OK) == 0;
#endif
}

}  // namespace

bool IsSharedProgramFolder(const std::string& folder) {
#if defined(_WIN32)
  (void)folder;
  return false;
#else
  const std::filesystem::path normal = PathFromUtf8(folder).lexically_normal();
  auto part = normal.begin();
  // The first part of an absolute normal path is "/", and the second is the top folder.
  // "/usr/local/bin" gives "usr" and is shared, "/home/u" is not, and a relative path never is.
  if (part == normal.end() || *part != "/" || ++part == normal.end()) return false;
  return *part == "usr" || *part == "bin" || *part == "sbin" || *part == "opt";
#endif
}

std::string ExecutablePath() {
#if defined(_WIN32)
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // When the path was cut short, the call returns the buffer size. An equal result therefore
    // doubles the buffer (260, 520, ...) and tries again.
    const DWORD got = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return {};
    if (got < buffer.size()) {
      buffer.resize(got);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return PathToUtf8(std::filesystem::path(buffer));
#else
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : PathToUtf8(self);
#endif
}

std::string ExecutableFolder() {
  const std::string self = ExecutablePath();
  return self.empty() ? std::string() : PathToUtf8(PathFromUtf8(self).parent_path());
}

std::string UserConfigFolder() {
#if defined(_WIN32)
  PWSTR known = nullptr;
  std::filesystem::path base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known)))
    base = std::filesystem::path(known);
  // The known-folder buffer is freed whatever the call returned. On failure, base stays empty and
  // the result is the bare relative name.
  CoTaskMemFree(known);
  return PathToUtf8(base / kToolName);
#else
  std::filesystem::path base = PathFromUtf8(EnvironmentText("XDG_CONFIG_HOME"));
  if (base.empty() || !base.is_absolute()) base = PathFromUtf8(EnvironmentText("HOME")) / ".config";
  return PathToUtf8(base / kToolName);
#endif
}

std::string RuntimeFolder() {
#if !defined(_WIN32)
  const std::filesystem::path runtime = PathFromUtf8(EnvironmentText("XDG_RUNTIME_DIR"));
  std::error_code error;
  // Only an absolute, existing directory is taken. Otherwise, and always on Windows, the temporary
  // folder is used, and the result is empty if even that fails.
  if (runtime.is_absolute() && std::filesystem::is_directory(runtime, error)) return PathToUtf8(runtime);
#else
  std::error_code error;
#endif
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  return error ? std::string() : PathToUtf8(temporary);
}

std::string StationFolder() {
  std::filesystem::path folder = PathFromUtf8(EnvironmentText("DACTYLSTATION_HOME"));
  if (folder.empty()) {
    const std::filesystem::path beside = PathFromUtf8(ExecutableFolder());
    const bool own = !beside.empty() && !IsSharedProgramFolder(PathToUtf8(beside)) && IsWritableFolder(beside);
    folder = own ? beside : PathFromUtf8(UserConfigFolder());
  }
  std::error_code error;
  // Errors are ignored here: the folder is returned even if it could not be made.
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  std::filesystem::path normal = (error ? folder : absolute).lexically_normal();
  // No trailing separator: "/a/b/" names the folder "/a/b".
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return PathToUtf8(normal);
}

}  // namespace dactyl::station
