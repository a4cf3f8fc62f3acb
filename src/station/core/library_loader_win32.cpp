#include "station/core/library_loader.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX  // the compiler may define it already
#endif
#include <windows.h>

#include <filesystem>

#include "station/core/text.h"

namespace dactyl::station {

namespace {

std::string LastErrorText() {
  const DWORD error = GetLastError();
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason =
      length != 0 ? PathToUtf8(std::filesystem::path(std::wstring(text, length))) : "error " + std::to_string(error);
  LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
  return reason;
}

}  // namespace

void* OpenSharedLibrary(const std::string& file, std::string* why) {
  const std::filesystem::path path = PathFromUtf8(file);
  HMODULE library = nullptr;
  if (path.is_absolute()) {
    // The library's own folder first for what it depends on.
    library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  } else {
    // The system's order without the current folder, so a library planted
    // where the tool happens to be started cannot stand in for the real one.
    SetDllDirectoryW(L"");
    library = LoadLibraryW(path.c_str());
  }
  if (library == nullptr && why != nullptr) *why = LastErrorText();
  return library;
}

EntryPoint FindEntryPoint(void* library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<EntryPoint>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace dactyl::station
