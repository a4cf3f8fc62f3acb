// The client side of virtual readers: entries in the folder named by
// DACTYLLINK_VIRTUAL_READERS are Unix-domain sockets, or files whose first
// line reads "tcp:127.0.0.1:PORT". Each is one more CD-ROM interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dactyl::link::platform {

inline constexpr const char* kVirtualReadersVariable = "DACTYLLINK_VIRTUAL_READERS";

struct VirtualEndpoint {
  enum class Kind { UnixSocket, LoopbackTcp } kind;
  std::string unix_path;
  std::uint16_t port = 0;
};

// The endpoint an entry names, or nullopt when it is not a virtual reader.
std::optional<VirtualEndpoint> read_virtual_entry(const std::filesystem::path& entry);

// Interface paths of the virtual readers, in file-name order; empty when the
// variable is unset or the folder cannot be read.
std::vector<std::wstring> list_virtual_readers();

// Connects to the entry; nullptr when it is not a virtual reader or refuses.
Handle open_virtual_reader(const std::wstring& path);

// One request over the wire. Any framing fault breaks the connection, as an
// unplugged device would be broken.
bool virtual_device_control(Handle handle, PassThroughRequest& request);

}  // namespace dactyl::link::platform
