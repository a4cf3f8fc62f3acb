// Discovery exports for callers that pick readers themselves.
#include <cwchar>

#include "protocol/commands.h"
#include "connection/current_reader.h"
#include "dactyllink/dactyllink.h"
#include "abi/export_guard.h"
#include "platform/platform.h"
#include "transport/diagnostic_log.h"
#include "transport/transport_state.h"

using namespace dactyl::link;

namespace {

// Length of a caller's string, or nullopt when it does not end within `limit`.
std::optional<std::size_t> bounded_length(const wchar_t* text, std::size_t limit) {
  // At most `limit` characters are read, so a string with no terminator is never read past that
  // point.
  for (std::size_t n = 0; n < limit; ++n)
    if (text[n] == L'\0') return n;
  return std::nullopt;
}

}  // namespace

extern "C" {

DL_API int DL_CALL ExtractDevicePath(const wchar_t* vendor, const wchar_t* product,
                                     wchar_t (*paths)[DL_DEVICE_PATH_CHARS], int max_interfaces, int* count) {
  return guarded<int>(CODE_ERROR, [&]() -> int {
    InitLogFolder();
    AppendLogLine("ExtractSpecificDevice");
    if (vendor == nullptr || product == nullptr || paths == nullptr || count == nullptr) return CODE_ERROR;
    auto all = platform::enumerate_cdrom_interfaces();
    // An unavailable device set returns 0, which differs from both CODE_OK and CODE_ERROR, and
    // leaves *count untouched.
    if (!all) return 0;
    int copied = 0;
    *count = 0;
    // max_interfaces limits how many enumerated interfaces are examined, not how many are copied.
    // Matches beyond that index are never seen, and a zero or negative limit gives CODE_ERROR.
    const std::size_t examine = max_interfaces > 0 ? static_cast<std::size_t>(max_interfaces) : 0;
    for (std::size_t i = 0; i < all->size() && i < examine; ++i) {
      const std::wstring& path = (*all)[i];
      // A path that would not fit its buffer with the terminator is refused.
      if (path.size() >= kMaxDevicePathChars || !path_matches(path, vendor, product)) continue;
      // The terminator is copied too. Matches fill paths from index 0 with no gaps, so only the
      // first `copied` entries are written.
      std::wmemcpy(paths[copied], path.c_str(), path.size() + 1);
      *count = ++copied;
    }
    return copied > 0 ? CODE_OK : CODE_ERROR;
  });
}

DL_API int DL_CALL ObtainHandleFromPath(DL_HANDLE* handle, const wchar_t* path) {
  // Null pointers are rejected before the guard, and *handle is written only when the open
  // succeeds.
  if (handle == nullptr || path == nullptr) return CODE_ERROR;
  return guarded<int>(CODE_ERROR, [&]() -> int {
    auto length = bounded_length(path, kMaxDevicePathChars);
    if (!length) return CODE_ERROR;
    void* opened = platform::open_device(std::wstring(path, *length));
    if (opened == nullptr) return CODE_ERROR;
    *handle = opened;
    return CODE_OK;
  });
}

DL_API int DL_CALL DeviceDisConnection(void) {
  // This export uses 1 and 0 rather than CODE_OK and CODE_ERROR, and an exception also reads as 0.
  return guarded<int>(0, [&] { return CloseCurrentReader() ? 1 : 0; });
}

}  // extern "C"
