// The OS-neutral face of the platform layer. Nothing above this layer
// includes an operating-system header.
//
// A handle is the platform's own: the HANDLE on Windows, the file descriptor
// (cast through intptr_t) on Linux, for real and virtual readers alike, so a
// caller can close it with the operating system's own call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/pass_through_request.h"

namespace dactyl::link::platform {

using Handle = void*;

// Interface paths of the present CD-ROM interfaces in enumeration order:
// real devices first, then the virtual readers. nullopt when the device set
// cannot be obtained.
std::optional<std::vector<std::wstring>> enumerate_cdrom_interfaces();

// Opens a path read-write and shared; nullptr when it cannot be opened.
Handle open_device(const std::wstring& path);

// Closes a handle; false when it was not open (or null).
bool close_device(Handle handle);

// One synchronous pass-through request; true when it was carried out. The
// reply is not interpreted.
bool device_control(Handle handle, PassThroughRequest& request);

// What one operating system contributes; one small file per platform fills it.
struct Backend {
  const char* name;
  // Appends the paths of the real devices; false when the set is unavailable.
  bool (*enumerate)(std::vector<std::wstring>& paths);
  Handle (*open)(const std::wstring& path);
  bool (*close)(Handle handle);
  bool (*device_control)(Handle handle, PassThroughRequest& request);
};
const Backend& os_backend();

// Puts another backend in the operating system's place (tests and fuzzing:
// a reader that lives in the process); nullptr restores the system's own.
// Virtual readers keep going to the virtual-reader client.
void set_backend_override(const Backend* backend);

}  // namespace dactyl::link::platform
