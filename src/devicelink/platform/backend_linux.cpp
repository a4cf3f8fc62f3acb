// The Linux backend: SCSI-generic devices driven with SG_IO.
#include <fcntl.h>

#include <algorithm>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/linux_sg.h"
#include "platform/platform.h"
#include "platform/posix_fd.h"
#include "protocol/text.h"

namespace dactyl::link::platform {

namespace {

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
  fd = posix::keep_above_std_streams(fd);
  return fd < 0 ? nullptr : posix::to_handle(fd);
}

bool close(Handle handle) { return posix::close_handle(handle); }

bool device_control(Handle handle, PassThroughRequest& request) {
  CommandBlock command = request.command();
  unsigned char sense[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = request.length() == 0 ? SG_DXFER_NONE
                       : request.direction() == Direction::FromDevice ? SG_DXFER_FROM_DEV
                                                                      : SG_DXFER_TO_DEV;
  io.cmd_len = CommandBlock::kSize;
  io.cmdp = const_cast<unsigned char*>(command.data());
  io.mx_sb_len = sizeof sense;
  io.sbp = sense;
  io.dxfer_len = request.length();
  io.dxferp = request.buffer();
  io.timeout = request.timeout_seconds() * 1000;
  // A call with a nearer deadline of its own waits no longer than that.
  if (const auto limit = request.wait_limit_ms())
    io.timeout = io.timeout == 0 ? std::max<std::uint32_t>(*limit, 1) : std::clamp<std::uint32_t>(*limit, 1, io.timeout);
  if (::ioctl(posix::to_fd(handle), SG_IO, &io) != 0) return false;
  // Like a completed device-control call: a check condition still counts as
  // carried out, a transport fault or time-out does not.
  constexpr unsigned kDriverStatusMask = 0x07;
  if (io.resid > 0 && static_cast<std::uint32_t>(io.resid) <= io.dxfer_len)
    request.set_length(io.dxfer_len - static_cast<std::uint32_t>(io.resid));  // what the device moved
  return io.host_status == 0 && (io.driver_status & kDriverStatusMask) == 0;
}

constexpr Backend kLinuxBackend{"linux-sg", enumerate, open, close, device_control};

}  // namespace

const Backend& os_backend() { return kLinuxBackend; }

}  // namespace dactyl::link::platform
