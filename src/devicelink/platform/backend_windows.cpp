// The Windows backend: CD-ROM interfaces found with the device set-up API and
// driven with IOCTL_SCSI_PASS_THROUGH_DIRECT.
//
// The library's headers come first: the Windows headers define
// IOCTL_SCSI_PASS_THROUGH_DIRECT as a macro, which pass_through_request.h
// also names.
#include "platform/aligned_transfer.h"
#include "platform/platform.h"

#include <windows.h>
#include <devioctl.h>
#include <ntddscsi.h>
#include <setupapi.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <vector>

namespace dactyl::link::platform {

namespace {

// The request block is handed over as it is, so its layout must be the
// platform's own.
using Header = SCSI_PASS_THROUGH_DIRECT;
constexpr const PassThroughLayout& kLayout = PassThroughRequest::kLayout;
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014);
static_assert(sizeof(Header) == kLayout.header_size);
static_assert(offsetof(Header, DataIn) == kLayout.off_data_in);
static_assert(offsetof(Header, DataTransferLength) == kLayout.off_transfer_length);
static_assert(offsetof(Header, TimeOutValue) == kLayout.off_timeout);
static_assert(offsetof(Header, DataBuffer) == kLayout.off_data_buffer);
static_assert(offsetof(Header, SenseInfoOffset) == kLayout.off_sense_offset);
static_assert(offsetof(Header, Cdb) == kLayout.off_cdb);
static_assert(kLayout.sense_offset >= sizeof(Header));

// GUID_DEVINTERFACE_CDROM, spelled out so no GUID library is needed.
constexpr GUID kCdromInterface{0x53f56308, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};

// Callers keep paths in buffers of 256 wide characters, terminator included.
constexpr std::size_t kMaxPathChars = 256;

// Used when the adapter does not say: buffers from the heap already meet it,
// and any other is carried through an aligned copy.
constexpr ULONG kFallbackAlignmentMask = 0xF;

class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
  ~DeviceInfoSet() {
    if (valid()) ::SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// The interface path: ask for the size, allocate, read.
std::optional<std::wstring> interface_path(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interface) {
  DWORD needed = 0;
  ::SetupDiGetDeviceInterfaceDetailW(set, &interface, nullptr, 0, &needed, nullptr);
  constexpr std::size_t kPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
  if (needed <= kPathOffset) return std::nullopt;
  // Whole words, so the detail structure is aligned as the API expects.
  std::vector<std::uint64_t> storage((needed + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!::SetupDiGetDeviceInterfaceDetailW(set, &interface, detail, needed, nullptr, nullptr)) return std::nullopt;
  const std::size_t room = (needed - kPathOffset) / sizeof(wchar_t);
  return std::wstring(detail->DevicePath, ::wcsnlen(detail->DevicePath, room));
}

bool enumerate(std::vector<std::wstring>& paths) {
  DeviceInfoSet set(::SetupDiGetClassDevsW(&kCdromInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!set.valid()) return false;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA interface {};
    interface.cbSize = sizeof interface;
    if (!::SetupDiEnumDeviceInterfaces(set.get(), nullptr, &kCdromInterface, index, &interface)) break;
    if (auto path = interface_path(set.get(), interface)) paths.push_back(std::move(*path));
  }
  return true;
}

Handle open(const std::wstring& path) {
  if (path.empty() || path.size() >= kMaxPathChars || path.find(L'\0') != std::wstring::npos) return nullptr;
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool close(Handle handle) { return handle != nullptr && ::CloseHandle(handle) != 0; }

ULONG alignment_mask(Handle handle) {
  IO_SCSI_CAPABILITIES capabilities{};
  DWORD returned = 0;
  if (!::DeviceIoControl(handle, IOCTL_SCSI_GET_CAPABILITIES, nullptr, 0, &capabilities, sizeof capabilities, &returned,
                         nullptr) ||
      returned < offsetof(IO_SCSI_CAPABILITIES, AlignmentMask) + sizeof capabilities.AlignmentMask)
    return kFallbackAlignmentMask;
  return capabilities.AlignmentMask;
}

bool submit(Handle handle, PassThroughRequest& request) {
  // The block is input and output at once, synchronously; the byte count
  // returned is not used.
  DWORD returned = 0;
  const auto size = static_cast<DWORD>(PassThroughRequest::size());
  return ::DeviceIoControl(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, request.data(), size, request.data(), size,
                           &returned, nullptr) != 0;
}

bool device_control(Handle handle, PassThroughRequest& request) {
  // The driver takes its wait from the block, in whole seconds: a call with a
  // nearer deadline of its own gives the request the whole seconds left (at
  // least one). The reader never sees this field.
  if (const auto limit = request.wait_limit_ms()) {
    const std::uint32_t seconds = (std::max)(*limit / 1000, std::uint32_t{1});
    if (seconds < request.timeout_seconds()) request.set_timeout_seconds(seconds);
  }
  return submit_aligned(request, alignment_mask(handle),
                        [handle](PassThroughRequest& aligned) { return submit(handle, aligned); });
}

constexpr Backend kWindowsBackend{"windows-spti", enumerate, open, close, device_control};

}  // namespace

const Backend& os_backend() { return kWindowsBackend; }

}  // namespace dactyl::link::platform
