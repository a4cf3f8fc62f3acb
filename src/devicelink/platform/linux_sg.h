// Linux SCSI-generic discovery, kept apart so it can run on a fake sysfs tree.
#pragma once

#include <scsi/sg.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/pass_through_request.h"

namespace dactyl::link::platform {

inline constexpr const char* kSysfsScsiGeneric = "/sys/class/scsi_generic";

// Interface paths of the sg devices whose SCSI type is 5 (CD-ROM), in device
// number order. Each path reads "<dev>/sgN#cdrom&ven_<vendor>&prod_<product>&rev_<rev>#sgN",
// vendor and product formed from the INQUIRY strings the way the Windows USB
// mass-storage driver forms them, so "ven_"/"prod_" matching works unchanged;
// the instance part at the end keeps every path unique after "ven_", as the
// device instance does on Windows.
// nullopt when the folder exists but cannot be read.
std::optional<std::vector<std::wstring>> enumerate_sg_devices(
    const std::filesystem::path& sysfs_root = kSysfsScsiGeneric, const std::filesystem::path& dev_root = "/dev");

// The INQUIRY text as it appears in an interface path: lower case, trailing
// padding dropped, blanks turned into underscores.
std::string interface_word(std::string inquiry_text);

// The device node an interface path names (the part before '#').
std::string device_node_of(const std::string& interface_path);

// The SG_IO call: the system's ioctl(fd, SG_IO, io); tests put their own in.
using SgIoSubmit = int (*)(int fd, sg_io_hdr_t* io);
int sg_io_ioctl(int fd, sg_io_hdr_t* io);

// One pass-through request as an SG_IO call on an sg device: direction, length
// and the time-out (seconds, given to the driver in milliseconds) as the
// request says. True when it was carried out; a check condition still counts,
// a transport fault or time-out does not. Of a data-in reply only the bytes
// the device sent reach the caller's buffer; the rest stays as it was.
bool sg_pass_through(int fd, PassThroughRequest& request, SgIoSubmit submit = sg_io_ioctl);

}  // namespace dactyl::link::platform
