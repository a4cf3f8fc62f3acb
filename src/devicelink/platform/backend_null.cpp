// Platforms without a device backend still reach virtual readers.
#include "platform/platform.h"

namespace dactyl::link::platform {

namespace {
bool enumerate(std::vector<std::wstring>&) { return true; }
Handle open(const std::wstring&) { return nullptr; }
bool close(Handle) { return false; }
bool device_control(Handle, PassThroughRequest&) { return false; }
constexpr Backend kNullBackend{"null", enumerate, open, close, device_control};
}  // namespace

const Backend& os_backend() { return kNullBackend; }

}  // namespace dactyl::link::platform
