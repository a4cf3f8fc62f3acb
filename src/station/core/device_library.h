// The tool's binding of the device libraries: DactylLink (the system's own)
// and the outside SCAPIs library, loaded at run time by file name and never
// linked. Every device call of the tool goes through these two tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dactyllink/dactyllink.h"
#include "station/core/library_loader.h"

namespace dactyl::station {

// Load bits (shared with the active-library byte of the main window).
constexpr unsigned char kDactylLinkLoaded = 0x01;
constexpr unsigned char kScapisLoaded = 0x02;

// What a DactylLink call answers when it did its work: DL_CODE_OK (the
// public header names every code).
// What the SCAPIs entries answer when they did their work: the PS* entries 0,
// the others (QuerySize, GetCurrentImage, CheckConnection, ...) 1.
constexpr int kScapisPsOk = 0;
constexpr int kScapisCallOk = 1;

// DactylLink's entry points, typed from the public header. Member order is the
// table's order (WriteVendorCode before ConfirmSecureVendorCodeEx); the
// resolution order is kept apart, in device_library.cpp.
struct DeviceLibraryTable {
  decltype(&::CheckDeviceConnection) CheckDeviceConnection = nullptr;
  decltype(&::CheckDeviceConnectionWithFirmwareVer) CheckDeviceConnectionWithFirmwareVer = nullptr;
  decltype(&::OpenDevice) OpenDevice = nullptr;
  decltype(&::CloseDevice) CloseDevice = nullptr;
  decltype(&::DeviceConnection) DeviceConnection = nullptr;
  decltype(&::DeviceDisConnection) DeviceDisConnection = nullptr;
  decltype(&::DoCancel) DoCancel = nullptr;
  decltype(&::QuerySize) QuerySize = nullptr;
  decltype(&::QuerySize_16) QuerySize_16 = nullptr;
  decltype(&::QuerySizeEx) QuerySizeEx = nullptr;
  decltype(&::InititalDevice) InititalDevice = nullptr;
  decltype(&::QueryEnrollAmount) QueryEnrollAmount = nullptr;
  decltype(&::DoEnrollRequest) DoEnrollRequest = nullptr;
  decltype(&::CheckEnrollStatus) CheckEnrollStatus = nullptr;
  decltype(&::GetEnrollImage) GetEnrollImage = nullptr;
  decltype(&::DoDeleteFingerRequest) DoDeleteFingerRequest = nullptr;
  decltype(&::DoVerifyRequest) DoVerifyRequest = nullptr;
  decltype(&::GetVerifyImage) GetVerifyImage = nullptr;
  decltype(&::GetCurrentImage) GetCurrentImage = nullptr;
  decltype(&::GetRawImage) GetRawImage = nullptr;
  decltype(&::DoIdentifyRequest) DoIdentifyRequest = nullptr;
  decltype(&::DoIdentifyRequestEx) DoIdentifyRequestEx = nullptr;
  decltype(&::GetIdentifyImage) GetIdentifyImage = nullptr;
  decltype(&::GetFirmwareVersion) GetFirmwareVersion = nullptr;
  decltype(&::IssueCard) IssueCard = nullptr;
  decltype(&::CheckCardIssued) CheckCardIssued = nullptr;
  decltype(&::ChangeLEDsStatus) ChangeLEDsStatus = nullptr;
  decltype(&::ChangeDevStatus) ChangeDevStatus = nullptr;
  decltype(&::ProductInfoOperation) ProductInfoOperation = nullptr;
  decltype(&::GetDevConnectionByVendorCode) GetDevConnectionByVendorCode = nullptr;
  decltype(&::VendorCodeOperationEx) VendorCodeOperationEx = nullptr;
  decltype(&::WriteVendorCode) WriteVendorCode = nullptr;
  decltype(&::ConfirmSecureVendorCodeEx) ConfirmSecureVendorCodeEx = nullptr;
  decltype(&::IsFingerOn) IsFingerOn = nullptr;
  decltype(&::SimpleSentImage) SimpleSentImage = nullptr;
  decltype(&::Trans16To8Img) Trans16To8Img = nullptr;
  decltype(&::max_enroll_per_finger) max_enroll_per_finger = nullptr;
  // Lists the readers without opening one: a device change asks whether the
  // reader a flow drives is still there. Without it every change ends a flow.
  decltype(&::ExtractDevicePath) ExtractDevicePath = nullptr;

  static constexpr int kSlotCount = 38;

  // True when every entry the tool calls is set (the entries it never calls
  // may be missing).
  bool IsCompleteForTool() const;
  // The export names of the called entries that are missing.
  std::vector<std::string> MissingCalledEntries() const;
  // Slot values and names in table order, for checks and diagnostics.
  EntryPoint Slot(int index) const;
  static const char* SlotName(int index);
  bool operator==(const DeviceLibraryTable&) const = default;
};

// The outside library: its own calling convention is the platform's usual one
// for such libraries. Handles are opaque pointers written by PSOpenDeviceEx.
#if defined(_WIN32)
#define SCAPI_CALL __stdcall
#else
#define SCAPI_CALL
#endif
using ScapisHandle = void*;
constexpr std::uint32_t kScapisAddress = 0xFFFFFFFFu;

namespace scapis {
using CheckConnectionFn = int(SCAPI_CALL*)(const wchar_t* vendor, const wchar_t* product);
using PSOpenDeviceExFn = int(SCAPI_CALL*)(ScapisHandle* handle, int, int, int, int, int);
using PSCloseDeviceExFn = int(SCAPI_CALL*)(ScapisHandle handle);
using PSGenBinImageFn = int(SCAPI_CALL*)(ScapisHandle handle, std::uint32_t address, int stage);
using GetFirmwareVersionFn = int(SCAPI_CALL*)(ScapisHandle handle, int offset, int length, char* out);
using QuerySizeFn = int(SCAPI_CALL*)(ScapisHandle handle, int* width, int* height);
using QueryEnrollAmountFn = int(SCAPI_CALL*)(ScapisHandle handle, int finger, int* count);
using GetCurrentImageFn = int(SCAPI_CALL*)(ScapisHandle handle, unsigned char* image);
using PSGetImageFn = int(SCAPI_CALL*)(ScapisHandle handle, std::uint32_t address);
using PSUpImageFn = int(SCAPI_CALL*)(ScapisHandle handle, std::uint32_t address, unsigned char* image, int* length);
using PSGenCharFn = int(SCAPI_CALL*)(ScapisHandle handle, std::uint32_t address, int buffer);
using PSStoreCharFn = int(SCAPI_CALL*)(ScapisHandle handle, std::uint32_t address, int buffer, int finger);
using PSSearchFn = int(SCAPI_CALL*)(ScapisHandle handle, std::uint32_t address, int buffer, int start, int count,
                                    int* page, int* score);
using PSTemplateNumFn = int(SCAPI_CALL*)(ScapisHandle handle, std::uint32_t address, int* count);
using PSEmptyFn = int(SCAPI_CALL*)(ScapisHandle handle, std::uint32_t address);
}  // namespace scapis

// The SCAPIs entry points. The entries the tool calls are typed; the others
// are resolved but never called, so they stay untyped.
struct ScapisLibraryTable {
  EntryPoint GetDeviceReady = nullptr;
  EntryPoint DeviceConnection = nullptr;
  EntryPoint DeviceDisConnection = nullptr;
  EntryPoint DoCancel = nullptr;
  scapis::QuerySizeFn QuerySize = nullptr;
  scapis::QueryEnrollAmountFn QueryEnrollAmount = nullptr;
  EntryPoint DoEnrollRequest = nullptr;
  EntryPoint CheckEnrollStatus = nullptr;
  EntryPoint GetEnrollImage = nullptr;
  EntryPoint DoDeleteFingerRequest = nullptr;
  EntryPoint DoVerifyRequest = nullptr;
  EntryPoint GetVerifyImage = nullptr;
  scapis::GetCurrentImageFn GetCurrentImage = nullptr;
  EntryPoint GetRawImage = nullptr;
  EntryPoint DoIdentifyRequest = nullptr;
  EntryPoint GetIdentifyImage = nullptr;
  scapis::GetFirmwareVersionFn GetFirmwareVersion = nullptr;
  EntryPoint IssueCard = nullptr;
  EntryPoint CheckCardIssued = nullptr;
  scapis::CheckConnectionFn CheckConnection = nullptr;
  EntryPoint AutoTest_Enroll = nullptr;
  EntryPoint AutoTest_Verify = nullptr;
  EntryPoint EnterTestMode = nullptr;
  EntryPoint ExitTestMode = nullptr;
  EntryPoint ConfirmSecureVendorCode = nullptr;
  scapis::PSOpenDeviceExFn PSOpenDeviceEx = nullptr;
  scapis::PSCloseDeviceExFn PSCloseDeviceEx = nullptr;
  scapis::PSGetImageFn PSGetImage = nullptr;
  scapis::PSGenCharFn PSGenChar = nullptr;
  scapis::PSGenBinImageFn PSGenBinImage = nullptr;
  EntryPoint PSRegModule = nullptr;
  scapis::PSStoreCharFn PSStoreChar = nullptr;
  scapis::PSSearchFn PSSearch = nullptr;
  EntryPoint PSDelChar = nullptr;
  scapis::PSEmptyFn PSEmpty = nullptr;
  scapis::PSTemplateNumFn PSTemplateNum = nullptr;
  scapis::PSUpImageFn PSUpImage = nullptr;
  EntryPoint PSImgData2BMP = nullptr;
  EntryPoint VendorCodeOperationWithHandle = nullptr;

  static constexpr int kSlotCount = 39;

  bool IsCompleteForTool() const;
  std::vector<std::string> MissingCalledEntries() const;
  EntryPoint Slot(int index) const;
  static const char* SlotName(int index);
  bool operator==(const ScapisLibraryTable&) const = default;
};

// Where the two libraries are looked for: first in `folder`, then in each of
// `moreFolders` (absolute paths, in order), then (when systemSearchOrder) by
// bare file name in the system's library search order. The current folder
// is never searched.
// Paths are UTF-8 text.
struct DeviceLibraryLocations {
  std::string folder;
  std::string dactylLinkFile;
  std::string scapisFile;
  bool systemSearchOrder = true;
  std::vector<std::string> moreFolders = {};
};

// What one load of the libraries tried: each file (or bare name for the
// system's search) with the loader's reason when it did not load.
struct LibraryLoadAttempt {
  std::string file;
  std::string reason;  // empty when it loaded
};
struct LibraryLoadReport {
  std::vector<LibraryLoadAttempt> dactylLink;
  std::vector<LibraryLoadAttempt> scapis;
  unsigned char loaded = 0;  // the load bits of this load
  // "which files were tried and why each did not load", one line each;
  // empty when a library loaded.
  std::string Describe() const;
};

// The platform's file names ("libDactylLink.so"/"DactylLink.dll", ...).
std::string DactylLinkFileName();
std::string ScapisFileName();
// The folders the tool looks in, in order: the executable's folder; the
// installed layout beside it (the library folder of the installation,
// relative to the program folder); the build tree's library folder when the
// executable is the build tree's own; then the system's order.
DeviceLibraryLocations DefaultDeviceLibraryLocations();
// The same for an executable in `executableFolder`.
DeviceLibraryLocations DeviceLibraryLocationsFor(const std::string& executableFolder);

// Loads both libraries (SCAPIs first) and re-resolves every slot of both
// tables; ORs the load bits of the libraries that loaded into `loadBits` (the
// caller clears it first). A library that loads but lacks an entry the tool
// calls counts as not loaded: its bit stays clear and its table ends all null,
// so no call can go through a null slot. Libraries are never unloaded; a slot
// whose value does not change is not written, so flows running on other
// threads keep reading the same entry points during a reload. `report`, when
// given, receives what was tried.
void LoadDeviceLibraries(DeviceLibraryTable& dactylLink, ScapisLibraryTable& scapis, unsigned char& loadBits,
                         const DeviceLibraryLocations& where = DefaultDeviceLibraryLocations(),
                         LibraryLoadReport* report = nullptr);

// For a device change: clears the load bits, then LoadDeviceLibraries.
void ReloadDeviceLibraries(DeviceLibraryTable& dactylLink, ScapisLibraryTable& scapis, unsigned char& loadBits,
                           const DeviceLibraryLocations& where = DefaultDeviceLibraryLocations(),
                           LibraryLoadReport* report = nullptr);

}  // namespace dactyl::station
