/*
 * Loads the DactylLink and SCAPIs shared libraries and fills the function-pointer tables
 * DeviceLibraryTable and ScapisLibraryTable from their exported names. Each table is described by
 * a constant array of SlotInfo entries, built with STATION_SLOT, which pairs an export name with a
 * setter, a getter and a flag saying whether the tool calls that entry. That array drives lookup,
 * completeness checks, indexed access and publishing. LoadLibraryFile tries candidate folders and
 * then the system's search, recording each try in a LibraryLoadReport. LoadDeviceLibraries
 * resolves into a local table and copies it into the caller's table only where a pointer differs;
 * a library lacking a called entry publishes a default-constructed table instead.
 */
#include "station/core/device_library.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "station/core/library_loader.h"
#include "station/core/station_paths.h"
#include "station/core/text.h"

namespace dactyl::station {
namespace {

// The setter and getter cast between each member's own pointer type and the generic EntryPoint, so
// a single loop can handle members of every signature.
template <typename Table>
struct SlotInfo {
  const char* name;
  bool called;  // the tool calls this entry once its library is active
  void (*set)(Table&, EntryPoint);
  EntryPoint (*get)(const Table&);
};

// #member turns the member's name into text, so each slot's export name is always the same as its
// member name.
#define STATION_SLOT(Table, member, called)                                                            \
  SlotInfo<Table> {                                                                                    \
#member, called, [](Table& t, EntryPoint p) { t.member = reinterpret_cast<decltype(t.member)>(p); }, \
        [](const Table& t) { return reinterpret_cast<EntryPoint>(t.member); } \
  }

#define DL_SLOT(member, called) STATION_SLOT(DeviceLibraryTable, member, called)
#define SC_SLOT(member, called) STATION_SLOT(ScapisLibraryTable, member, called)

// In table order; `true` marks the entries the tool calls.
const std::array<SlotInfo<DeviceLibraryTable>, DeviceLibraryTable::kSlotCount> kDeviceSlots = {
    DL_SLOT(CheckDeviceConnection, false),
    DL_SLOT(CheckDeviceConnectionWithFirmwareVer, true),
    DL_SLOT(OpenDevice, true),
    DL_SLOT(CloseDevice, true),
    DL_SLOT(DeviceConnection, false),
    DL_SLOT(DeviceDisConnection, false),
    DL_SLOT(DoCancel, true),
    DL_SLOT(QuerySize, true),
    DL_SLOT(QuerySize_16, true),
    DL_SLOT(QuerySizeEx, true),
    DL_SLOT(InititalDevice, false),
    DL_SLOT(QueryEnrollAmount, true),
    DL_SLOT(DoEnrollRequest, true),
    DL_SLOT(CheckEnrollStatus, true),
    DL_SLOT(GetEnrollImage, true),
    DL_SLOT(DoDeleteFingerRequest, true),
    DL_SLOT(DoVerifyRequest, false),
    DL_SLOT(GetVerifyImage, false),
    DL_SLOT(GetCurrentImage, true),
    DL_SLOT(GetRawImage, false),
    DL_SLOT(DoIdentifyRequest, true),
    DL_SLOT(DoIdentifyRequestEx, true),
    DL_SLOT(GetIdentifyImage, true),
    DL_SLOT(GetFirmwareVersion, true),
    DL_SLOT(IssueCard, false),
    DL_SLOT(CheckCardIssued, false),
    DL_SLOT(ChangeLEDsStatus, true),
    DL_SLOT(ChangeDevStatus, false),
    DL_SLOT(ProductInfoOperation, true),
    DL_SLOT(GetDevConnectionByVendorCode, false),
    DL_SLOT(VendorCodeOperationEx, false),
    DL_SLOT(WriteVendorCode, false),
    DL_SLOT(ConfirmSecureVendorCodeEx, false),
    DL_SLOT(IsFingerOn, true),
    DL_SLOT(SimpleSentImage, true),
    DL_SLOT(Trans16To8Img, true),
    DL_SLOT(max_enroll_per_finger, true),
    DL_SLOT(ExtractDevicePath, false),
};

// Resolution order: the table's, except ConfirmSecureVendorCodeEx before WriteVendorCode.
constexpr std::array<int, DeviceLibraryTable::kSlotCount> kDeviceResolutionOrder = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
    19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32, 31, 33, 34, 35, 36, 37};

// kScapisSlots[24] is ConfirmSecureVendorCode, the slot that is resolved a second time after the
// full pass.
const std::array<SlotInfo<ScapisLibraryTable>, ScapisLibraryTable::kSlotCount> kScapisSlots = {
    SC_SLOT(GetDeviceReady, false),
    SC_SLOT(DeviceConnection, false),
    SC_SLOT(DeviceDisConnection, false),
    SC_SLOT(DoCancel, false),
    SC_SLOT(QuerySize, true),
    SC_SLOT(QueryEnrollAmount, true),
    SC_SLOT(DoEnrollRequest, false),
    SC_SLOT(CheckEnrollStatus, false),
    SC_SLOT(GetEnrollImage, false),
    SC_SLOT(DoDeleteFingerRequest, false),
    SC_SLOT(DoVerifyRequest, false),
    SC_SLOT(GetVerifyImage, false),
    SC_SLOT(GetCurrentImage, true),
    SC_SLOT(GetRawImage, false),
    SC_SLOT(DoIdentifyRequest, false),
    SC_SLOT(GetIdentifyImage, false),
    SC_SLOT(GetFirmwareVersion, true),
    SC_SLOT(IssueCard, false),
    SC_SLOT(CheckCardIssued, false),
    SC_SLOT(CheckConnection, true),
    SC_SLOT(AutoTest_Enroll, false),
    SC_SLOT(AutoTest_Verify, false),
    SC_SLOT(EnterTestMode, false),
    SC_SLOT(ExitTestMode, false),
    SC_SLOT(ConfirmSecureVendorCode, false),
    SC_SLOT(PSOpenDeviceEx, true),
    SC_SLOT(PSCloseDeviceEx, true),
    SC_SLOT(PSGetImage, true),
    SC_SLOT(PSGenChar, true),
    SC_SLOT(PSGenBinImage, true),
    SC_SLOT(PSRegModule, false),
    SC_SLOT(PSStoreChar, true),
    SC_SLOT(PSSearch, true),
    SC_SLOT(PSDelChar, false),
    SC_SLOT(PSEmpty, true),
    SC_SLOT(PSTemplateNum, true),
    SC_SLOT(PSUpImage, true),
    SC_SLOT(PSImgData2BMP, false),
    SC_SLOT(VendorCodeOperationWithHandle, false),
};

// The table's order, then ConfirmSecureVendorCode once more into its own slot.
constexpr int kConfirmSecureVendorCodeSlot = 24;

// Lists, in table order, the names of the called slots whose pointer is null; an empty list is
// what IsCompleteForTool tests for.
template <typename Table, std::size_t N>
std::vector<std::string> MissingCalled(const Table& table, const std::array<SlotInfo<Table>, N>& slotTable) {
  std::vector<std::string> missing;
  for (const auto& slot : slotTable) {
    if (slot.called && slot.get(table) == nullptr) missing.emplace_back(slot.name);
  }
  return missing;
}

// The separator goes only between parts; an empty list gives "".
std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// Normalises purely as text, without touching the disk, then drops a trailing separator so that
// equal folders compare equal as strings: "/opt/app/bin/../lib/" becomes "/opt/app/lib".
std::string CleanPath(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return PathToUtf8(normal);
}

// canonical resolves links and needs the path to exist; any error gives "".
std::string CanonicalOrEmpty(const std::string& path) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(PathFromUtf8(path), error);
  return error ? std::string() : PathToUtf8(canonical);
}

// Tries each folder of `where`, then the system's order; records every try.
// Returns the library that loaded (never unloaded), or null.
void* LoadLibraryFile(const DeviceLibraryLocations& where, const std::string& file,
                      std::vector<LibraryLoadAttempt>& tried) {
  std::vector<std::string> folders;
  // The main folder is tried first, then moreFolders in order.
  if (!where.folder.empty()) folders.push_back(where.folder);
  folders.insert(folders.end(), where.moreFolders.begin(), where.moreFolders.end());
  std::vector<std::string> seen;
  for (const std::string& folder : folders) {
    // Only absolute folders: a relative one would be the current folder's.
    if (folder.empty() || !PathFromUtf8(folder).is_absolute()) continue;
    const std::string path = CleanPath(PathFromUtf8(folder) / PathFromUtf8(file));
    // Duplicates are compared after cleaning, so a folder listed twice under different spellings
    // is tried only once.
    if (std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
    seen.push_back(path);
    std::error_code error;
    // Checking existence first records a plain "no such file" instead of the loader's error text;
    // an error from the check counts as absent.
    if (!std::filesystem::exists(PathFromUtf8(path), error)) {
      tried.push_back({path, "no such file"});
      continue;
    }
    std::string why;
    if (void* library = OpenSharedLibrary(path, &why)) {
      // An empty reason marks the attempt that loaded; Describe prints it as "loaded". Because
      // this entry is pushed last, callers can amend its reason through tried.back().
      tried.push_back({path, std::string()});
      return library;
    }
    tried.push_back({path, why});
  }
  // The bare file name is handed to the system's search only when the locations allow it.
  if (where.systemSearchOrder) {
    std::string why;
    if (void* library = OpenSharedLibrary(file, &why)) {
      tried.push_back({file, std::string()});
      return library;
    }
    tried.push_back({file + " (the system's library search)", why});
  }
  return nullptr;
}

// Writes only the slotTable whose value changes, so a reload that finds the same
// library writes nothing that another thread may be reading.
template <typename Table, std::size_t N>
void Publish(Table& table, const Table& resolved, const std::array<SlotInfo<Table>, N>& slotTable) {
  // Comparing before setting leaves an unchanged slot unwritten.
  for (const auto& slot : slotTable) {
    if (slot.get(table) != slot.get(resolved)) slot.set(table, slot.get(resolved));
  }
}

}  // namespace

bool DeviceLibraryTable::IsCompleteForTool() const { return MissingCalled(*this, kDeviceSlots).empty(); }
std::vector<std::string> DeviceLibraryTable::MissingCalledEntries() const { return MissingCalled(*this, kDeviceSlots); }
// An index outside 0..kSlotCount-1 gives nullptr (and "" for SlotName).
EntryPoint DeviceLibraryTable::Slot(int index) const {
  return index >= 0 && index < kSlotCount ? kDeviceSlots[static_cast<std::size_t>(index)].get(*this) : nullptr;
}
const char* DeviceLibraryTable::SlotName(int index) {
  return index >= 0 && index < kSlotCount ? kDeviceSlots[static_cast<std::size_t>(index)].name : "";
}

bool ScapisLibraryTable::IsCompleteForTool() const { return MissingCalled(*this, kScapisSlots).empty(); }
std::vector<std::string> ScapisLibraryTable::MissingCalledEntries() const { return MissingCalled(*this, kScapisSlots); }
EntryPoint ScapisLibraryTable::Slot(int index) const {
  return index >= 0 && index < kSlotCount ? kScapisSlots[static_cast<std::size_t>(index)].get(*this) : nullptr;
}
const char* ScapisLibraryTable::SlotName(int index) {
  return index >= 0 && index < kSlotCount ? kScapisSlots[static_cast<std::size_t>(index)].name : "";
}

std::string DactylLinkFileName() {
#if defined(_WIN32)
  return "DactylLink.dll";
#else
  return "libDactylLink.so";
#endif
}

std::string ScapisFileName() {
#if defined(_WIN32)
  return "SCAPIs.dll";
#else
  return "libSCAPIs.so";
#endif
}

DeviceLibraryLocations DeviceLibraryLocationsFor(const std::string& executableFolder) {
  // The executable's folder comes first and the system's search is on; moreFolders starts empty
  // and is filled below.
  DeviceLibraryLocations where{executableFolder, DactylLinkFileName(), ScapisFileName(), true, {}};
  // Made absolute so that a relative executable folder still yields absolute candidates, which
  // LoadLibraryFile requires.
  const std::filesystem::path here = std::filesystem::absolute(PathFromUtf8(executableFolder));
  // The installed layout: the installation's library folder relative to its
  // program folder, and the usual library folders beside it.
  std::vector<std::string> installed{DACTYLSTATION_BINDIR_TO_LIBDIR, "../lib"};
  // The architecture folder is added only when the build defines a non-empty name.
  if (const std::string arch = DACTYLSTATION_LIBRARY_ARCH; !arch.empty()) installed.push_back("../lib/" + arch);
  installed.push_back("../lib64");
  const std::string self = CleanPath(PathFromUtf8(executableFolder));
  for (const std::string& relative : installed) {
    // Each relative entry is resolved against the executable's folder, so a program in /usr/bin
    // with "../lib" gives /usr/lib. Entries that are duplicates or equal to the executable's own
    // folder are skipped.
    const std::string folder = CleanPath(here / PathFromUtf8(relative));
    if (std::find(where.moreFolders.begin(), where.moreFolders.end(), folder) == where.moreFolders.end() &&
        folder != self)
      where.moreFolders.push_back(folder);
  }
  // The build tree: only for the build tree's own executable, so an
  // installed tool never picks up a library left in a build folder.
  const std::string buildProgramFolder = DACTYLSTATION_BUILD_PROGRAM_DIR;
  // Canonical paths let links or different spellings of the build folder still match.
  if (!buildProgramFolder.empty() && CanonicalOrEmpty(executableFolder) == CanonicalOrEmpty(buildProgramFolder)) {
    where.moreFolders.push_back(DACTYLSTATION_BUILD_LIBRARY_DIR);
  }
  return where;
}

DeviceLibraryLocations DefaultDeviceLibraryLocations() { return DeviceLibraryLocationsFor(ExecutableFolder()); }

std::string LibraryLoadReport::Describe() const {
  // Nothing is reported once either library loaded; otherwise both attempt lists are written out.
  if (loaded != 0) return std::string();
  std::string text;
  const auto list = [&text](const std::string& name, const std::vector<LibraryLoadAttempt>& attempts) {
    text += name + " was not loaded; tried:\n";
    for (const LibraryLoadAttempt& attempt : attempts) {
      text += "  " + attempt.file + ": " + (attempt.reason.empty() ? std::string("loaded") : attempt.reason) + "\n";
    }
  };
  list(DactylLinkFileName(), dactylLink);
  list(ScapisFileName(), scapis);
  return text;
}

void LoadDeviceLibraries(DeviceLibraryTable& dactylLink, ScapisLibraryTable& scapis, unsigned char& loadBits,
                         const DeviceLibraryLocations& where, LibraryLoadReport* report) {
  LibraryLoadReport local;
  LibraryLoadReport& tried = report != nullptr ? *report : local;
  // Reset, so attempts from an earlier call do not carry over into this report.
  tried = LibraryLoadReport{};
  // SCAPIs first: every name in order, the repeated one into the same slot.
  {
    ScapisLibraryTable resolved;
    if (void* library = LoadLibraryFile(where, where.scapisFile, tried.scapis)) {
      for (const auto& slot : kScapisSlots) slot.set(resolved, FindEntryPoint(library, slot.name));
      const auto& repeated = kScapisSlots[kConfirmSecureVendorCodeSlot];
      // The same name is looked up once more into the same slot, after every other slot has been
      // set.
      repeated.set(resolved, FindEntryPoint(library, repeated.name));
      if (resolved.IsCompleteForTool()) {
        tried.loaded |= kScapisLoaded;
      } else {
        // The last attempt is the one that loaded, so the missing entries are attached to it. The
        // table is then reset so that no partial set of pointers is published.
        tried.scapis.back().reason = "lacks the entries " + Joined(resolved.MissingCalledEntries(), ", ");
        resolved = ScapisLibraryTable{};
      }
    }
    // Published even when nothing loaded, so the caller's table then holds the default table's
    // values.
    Publish(scapis, resolved, kScapisSlots);
  }
  // Then DactylLink, in its resolution order.
  {
    DeviceLibraryTable resolved;
    void* library = LoadLibraryFile(where, where.dactylLinkFile, tried.dactylLink);
#if !defined(_WIN32)
    // A system with the runtime package only has the library under its
    // versioned name (the plain name comes with the development files).
    if (library == nullptr && where.dactylLinkFile == DactylLinkFileName())
      library = LoadLibraryFile(where, DactylLinkFileName() + "." DACTYLSTATION_LIBRARY_SOVERSION, tried.dactylLink);
#endif
    if (library != nullptr) {
      // Follows kDeviceResolutionOrder, which looks up ConfirmSecureVendorCodeEx before
      // WriteVendorCode.
      for (const int index : kDeviceResolutionOrder) {
        const auto& slot = kDeviceSlots[static_cast<std::size_t>(index)];
        slot.set(resolved, FindEntryPoint(library, slot.name));
      }
      if (resolved.IsCompleteForTool()) {
        tried.loaded |= kDactylLinkLoaded;
      } else {
        tried.dactylLink.back().reason = "lacks the entries " + Joined(resolved.MissingCalledEntries(), ", ");
        resolved = DeviceLibraryTable{};
      }
    }
    Publish(dactylLink, resolved, kDeviceSlots);
  }
  // Bits are OR-ed in and never cleared here, so they accumulate across calls.
  loadBits |= tried.loaded;
}

void ReloadDeviceLibraries(DeviceLibraryTable& dactylLink, ScapisLibraryTable& scapis, unsigned char& loadBits,
                           const DeviceLibraryLocations& where, LibraryLoadReport* report) {
  // Clearing first makes loadBits reflect only this load.
  loadBits = 0;
  LoadDeviceLibraries(dactylLink, scapis, loadBits, where, report);
}

}  // namespace dactyl::station
