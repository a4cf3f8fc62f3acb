// The connect functions: find the reader, open it as the current reader,
// check that it is an accepted reader, and build the defect map.
#include <array>
#include <cwchar>
#include <string>

#include "protocol/commands.h"
#include "connection/current_reader.h"
#include "dactyllink/dactyllink.h"
#include "fingerprint/defect_correction.h"
#include "abi/export_guard.h"
#include "control/device_control.h"
#include "transport/device_io.h"
#include "transport/diagnostic_log.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CMD_PRODUCT_INFO, protocol::CODE_ERROR, protocol::CODE_OK, protocol::CommandBlock, protocol::kTimeout3;

namespace {

// The firmware type: bytes 9 and 10 of the first 18 bytes of the version text.
constexpr int kFirmwareWindow = 18;
constexpr std::size_t kTypeFirst = 9;
constexpr std::size_t kTypeSecond = 10;
constexpr std::array<std::array<char, 2>, 4> kAcceptedTypes = {{{'J', 'C'}, {'U', 'S'}, {'T', 'B'}, {'K', 'S'}}};

// The product information read of the vendor-code check: 62 bytes after the
// echo and status bytes.
constexpr std::uint16_t kProductInfoLength = 0x3E;
constexpr std::uint32_t kProductInfoReply = 64;

using FirmwareType = std::array<unsigned char, 2>;

std::optional<FirmwareType> firmware_type() {
  std::array<unsigned char, kFirmwareWindow> version{};
  if (GetFirmwareVersion(0, kFirmwareWindow, version.data()) != CODE_OK) return std::nullopt;
  return FirmwareType{version[kTypeFirst], version[kTypeSecond]};
}

bool fixed_type_accepted() {
  auto type = firmware_type();
  if (!type) return false;
  for (const auto& accepted : kAcceptedTypes)
    if ((*type)[0] == static_cast<unsigned char>(accepted[0]) && (*type)[1] == static_cast<unsigned char>(accepted[1]))
      return true;
  return false;
}

// Accepts when the two type letters occur anywhere in the caller's text.
bool type_listed(const wchar_t* accepted) {
  auto type = firmware_type();
  if (!type) return false;
  const wchar_t letters[3] = {static_cast<wchar_t>((*type)[0]), static_cast<wchar_t>((*type)[1]), L'\0'};
  return std::wcsstr(accepted, letters) != nullptr;
}

bool vendor_code_matches(int vendor_code) {
  if (!fixed_type_accepted()) return false;
  std::array<std::uint8_t, kProductInfoReply> reply{};
  const CommandBlock read = CommandBlock(CMD_PRODUCT_INFO, 0).set_u16(4, kProductInfoLength);
  if (!receive(CurrentReader().handle(), read, reply.data(), kProductInfoReply, kTimeout3)) return false;
  if (reply[0] != CMD_PRODUCT_INFO || reply[1] != CODE_OK) return false;
  const unsigned stored = static_cast<unsigned>(reply[2]) | static_cast<unsigned>(reply[3]) << 8;
  return stored == (static_cast<unsigned>(vendor_code) & 0xFFFFu);
}

void begin_connect() {
  InitLogFolder();
  AppendLogLine("DeviceConnection");
}

// The reader is open: 1 when its defect map was built, else 2 (it stays open).
int prepare_sensor() { return BuildDefectMap() == 0 ? CODE_OK : CODE_ERROR; }

// The fixed connect functions: exactly one reader with the default words,
// opened, then accepted by `accept` (none: every reader is accepted).
template <class Accept>
int connect_single(Accept&& accept) {
  begin_connect();
  auto readers = EnumerateReaders(kDefaultVendorWord, kDefaultProductWord);
  if (!readers || readers->empty()) return CODE_ERROR;
  if (readers->size() > 1) {
    CloseCurrentReader();
    return CODE_ERROR;
  }
  if (!OpenCurrentReader(readers->front())) return CODE_ERROR;
  if (!accept()) {
    CloseCurrentReader();
    return CODE_ERROR;
  }
  return prepare_sensor();
}

}  // namespace
}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

DL_API int DL_CALL DeviceConnection(const wchar_t* vendor, const wchar_t* product) {
  return guarded<int>(CODE_ERROR, [&]() -> int {
    begin_connect();
    if (vendor == nullptr || product == nullptr) return CODE_ERROR;
    auto readers = EnumerateReaders(vendor, product);
    if (!readers) return 0;
    if (readers->empty()) return CODE_ERROR;
    if (!OpenCurrentReader(readers->front())) return CODE_ERROR;
    return prepare_sensor();
  });
}

DL_API int DL_CALL CheckDeviceConnection(void) {
  return guarded<int>(CODE_ERROR, []() -> int { return connect_single(fixed_type_accepted); });
}

DL_API int DL_CALL CheckDeviceConnectionNoFwCheck(void) {
  return guarded<int>(CODE_ERROR, []() -> int { return connect_single([] { return true; }); });
}

DL_API int DL_CALL CheckDeviceConnectionWithFirmwareVer(const wchar_t* accepted_types) {
  return guarded<int>(CODE_ERROR, [&]() -> int {
    return connect_single([&] { return accepted_types != nullptr && type_listed(accepted_types); });
  });
}

DL_API int DL_CALL GetDevConnectionByVendorCode(int vendor_code) {
  return guarded<int>(CODE_ERROR,
                      [&]() -> int { return connect_single([&] { return vendor_code_matches(vendor_code); }); });
}

DL_API int DL_CALL OpenDevice(void) {
  return guarded<int>(CODE_ERROR, []() -> int {
    if (CheckDeviceConnection() != CODE_OK) return CODE_ERROR;
    ChangeDevStatus(kDeviceStatusWorking);
    return CODE_OK;
  });
}

DL_API void DL_CALL CloseDevice(void) {
  guarded_void([] {
    ChangeDevStatus(kDeviceStatusReleased);
    CloseCurrentReader();
  });
}

}  // extern "C"
