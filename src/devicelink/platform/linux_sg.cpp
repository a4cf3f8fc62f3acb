#include "platform/linux_sg.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include <sys/ioctl.h>

#include "protocol/text.h"

namespace dactyl::link::platform {

using protocol::CommandBlock, protocol::from_utf8;

namespace fs = std::filesystem;

namespace {

std::string read_first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// sg12 → 12; anything else sorts last.
unsigned device_number(const std::string& name) {
  unsigned n = ~0u;
  if (name.size() > 2) std::from_chars(name.data() + 2, name.data() + name.size(), n);
  return n;
}

}  // namespace

std::string interface_word(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\0')) text.pop_back();
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == ' ') c = '_';
  }
  return text;
}

std::string device_node_of(const std::string& interface_path) {
  return interface_path.substr(0, interface_path.find('#'));
}

std::optional<std::vector<std::wstring>> enumerate_sg_devices(const fs::path& sysfs_root, const fs::path& dev_root) {
  std::vector<std::wstring> paths;
  std::error_code error;
  if (!fs::exists(sysfs_root, error)) return paths;  // no sg driver loaded: no devices
  std::vector<std::string> names;
  for (fs::directory_iterator it(sysfs_root, error), end; it != end; it.increment(error)) {
    if (error) break;
    auto name = it->path().filename().string();
    if (name.starts_with("sg")) names.push_back(name);
  }
  if (error) return std::nullopt;
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::pair(device_number(a), a) < std::pair(device_number(b), b);
  });
  for (const auto& name : names) {
    fs::path device = sysfs_root / name / "device";
    if (interface_word(read_first_line(device / "type")) != "5") continue;
    std::string path = (dev_root / name).string() + "#cdrom&ven_" + interface_word(read_first_line(device / "vendor")) +
                       "&prod_" + interface_word(read_first_line(device / "model")) + "&rev_" +
                       interface_word(read_first_line(device / "rev")) + "#" + name;
    paths.push_back(from_utf8(path));
  }
  return paths;
}

int sg_io_ioctl(int fd, sg_io_hdr_t* io) { return ::ioctl(fd, SG_IO, io); }

bool sg_pass_through(int fd, PassThroughRequest& request, SgIoSubmit submit) {
  CommandBlock command = request.command();
  unsigned char sense[32] = {};
  const std::uint32_t length = request.length();
  const bool from_device = request.direction() == Direction::FromDevice;
  // The driver copies its whole transfer buffer back, also the part the
  // device did not fill (zeros, or what an earlier request left there). A
  // data-in reply lands in a buffer of our own first, and only what the
  // device sent is handed on.
  std::unique_ptr<unsigned char[]> received;
  if (from_device && length > 0) {
    received.reset(new (std::nothrow) unsigned char[length]);
    if (!received) return false;
  }
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = length == 0 ? SG_DXFER_NONE : from_device ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
  io.cmd_len = CommandBlock::kSize;
  io.cmdp = const_cast<unsigned char*>(command.data());
  io.mx_sb_len = sizeof sense;
  io.sbp = sense;
  io.dxfer_len = length;
  io.dxferp = received ? received.get() : request.buffer();
  io.timeout = request.timeout_seconds() * 1000;  // the driver counts milliseconds
  // A call with a nearer deadline of its own waits no longer than that.
  if (const auto limit = request.wait_limit_ms())
    io.timeout =
        io.timeout == 0 ? std::max<std::uint32_t>(*limit, 1) : std::clamp<std::uint32_t>(*limit, 1, io.timeout);
  if (submit(fd, &io) != 0) return false;
  // Like a completed device-control call: a check condition still counts as
  // carried out, a transport fault or time-out does not.
  constexpr unsigned kDriverStatusMask = 0x07;
  if (io.host_status != 0 || (io.driver_status & kDriverStatusMask) != 0) return false;
  const std::uint32_t missing =
      io.resid > 0 ? std::min<std::uint32_t>(static_cast<std::uint32_t>(io.resid), length) : 0;
  if (received && request.buffer() != nullptr) std::memcpy(request.buffer(), received.get(), length - missing);
  // What the device moved: a reply of another length than asked is the
  // caller's to refuse.
  if (missing > 0) request.set_length(length - missing);
  return true;
}

}  // namespace dactyl::link::platform
