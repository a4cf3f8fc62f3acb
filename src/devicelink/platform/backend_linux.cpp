// The Linux backend: SCSI-generic devices driven with SG_IO.
#include <fcntl.h>
#include <unistd.h>

#include "platform/linux_sg.h"
#include "platform/platform.h"
#include "platform/posix_fd.h"
#include "protocol/text.h"

namespace dactyl::link::platform {

using protocol::to_utf8;

namespace {

// Found paths are appended after whatever the caller already holds; false only when the
// scsi_generic folder exists but cannot be listed.
bool enumerate(std::vector<std::wstring>& paths) {
  auto found = enumerate_sg_devices();
  if (!found) return false;
  paths.insert(paths.end(), found->begin(), found->end());
  return true;
}

Handle open(const std::wstring& path) {
  // Read-write: the sg driver refuses vendor opcodes on read-only opens.
  std::string node = device_node_of(to_utf8(path));
  int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
  // The descriptor goes through posix::keep_above_std_streams, and a negative result from open or
  // from that step gives a null handle.
  fd = posix::keep_above_std_streams(fd);
  return fd < 0 ? nullptr : posix::to_handle(fd);
}

bool close(Handle handle) { return posix::close_handle(handle); }

bool device_control(Handle handle, PassThroughRequest& request) {
  return sg_pass_through(posix::to_fd(handle), request);
}

// The table's members are, in order, the backend's name and its enumerate, open, close and
// device-control functions.
constexpr Backend kLinuxBackend{"linux-sg", enumerate, open, close, device_control};

}  // namespace

const Backend& os_backend() { return kLinuxBackend; }

}  // namespace dactyl::link::platform
