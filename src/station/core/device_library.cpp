#include "station/core/device_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <array>

#if defined(_WIN32)
#  define WIN32_LEAN_AND_MEAN
#  define NOMINMAX
#  include <windows.h>
#endif

namespace dactyl::station {
namespace {

template <typename Table>
struct SlotInfo {
  const char* name;
  bool called;  // the tool calls this entry once its library is active
  void (*set)(Table&, QFunctionPointer);
  QFunctionPointer (*get)(const Table&);
};

#define STATION_SLOT(Table, member, called)                                                       \
  SlotInfo<Table> {                                                                               \
    #member, called, [](Table& t, QFunctionPointer p) { t.member = reinterpret_cast<decltype(t.member)>(p); }, \
        [](const Table& t) { return reinterpret_cast<QFunctionPointer>(t.member); }               \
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
};

// Resolution order: the table's, except ConfirmSecureVendorCodeEx before WriteVendorCode.
constexpr std::array<int, DeviceLibraryTable::kSlotCount> kDeviceResolutionOrder = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
    19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32, 31, 33, 34, 35, 36};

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

template <typename Table, std::size_t N>
QStringList MissingCalled(const Table& table, const std::array<SlotInfo<Table>, N>& slotTable) {
  QStringList missing;
  for (const auto& slot : slotTable) {
    if (slot.called && slot.get(table) == nullptr) missing << QString::fromLatin1(slot.name);
  }
  return missing;
}

// Loads `file` from the folder by absolute path, else by bare name in the
// system's order. The QLibrary object goes, the library stays: it is never
// unloaded.
// Tries each folder of `where`, then the system's order; records every try.
bool LoadLibraryFile(QLibrary& library, const DeviceLibraryLocations& where, const QString& file,
                     QList<LibraryLoadAttempt>& tried) {
  QStringList folders;
  if (!where.folder.isEmpty()) folders << where.folder;
  folders << where.moreFolders;
  QStringList seen;
  for (const QString& folder : folders) {
    // Only absolute folders: a relative one would be the current folder's.
    if (folder.isEmpty() || QDir::isRelativePath(folder)) continue;
    const QString path = QDir::cleanPath(QDir(folder).absoluteFilePath(file));
    if (seen.contains(path)) continue;
    seen << path;
    if (!QFileInfo::exists(path)) {
      tried.append({path, QStringLiteral("no such file")});
      continue;
    }
    library.setFileName(path);
    if (library.load()) {
      tried.append({path, QString()});
      return true;
    }
    tried.append({path, library.errorString()});
  }
  if (where.systemSearchOrder) {
#if defined(_WIN32)
    // The system's order without the current folder, so a library planted
    // where the tool happens to be started cannot stand in for the real one.
    SetDllDirectoryW(L"");
#endif
    library.setFileName(file);
    if (library.load()) {
      tried.append({file, QString()});
      return true;
    }
    tried.append({file + QStringLiteral(" (the system's library search)"), library.errorString()});
  }
  return false;
}

// Writes only the slotTable whose value changes, so a reload that finds the same
// library writes nothing that another thread may be reading.
template <typename Table, std::size_t N>
void Publish(Table& table, const Table& resolved, const std::array<SlotInfo<Table>, N>& slotTable) {
  for (const auto& slot : slotTable) {
    if (slot.get(table) != slot.get(resolved)) slot.set(table, slot.get(resolved));
  }
}

}  // namespace

bool DeviceLibraryTable::IsCompleteForTool() const { return MissingCalled(*this, kDeviceSlots).isEmpty(); }
QStringList DeviceLibraryTable::MissingCalledEntries() const { return MissingCalled(*this, kDeviceSlots); }
QFunctionPointer DeviceLibraryTable::Slot(int index) const {
  return index >= 0 && index < kSlotCount ? kDeviceSlots[static_cast<std::size_t>(index)].get(*this) : nullptr;
}
const char* DeviceLibraryTable::SlotName(int index) {
  return index >= 0 && index < kSlotCount ? kDeviceSlots[static_cast<std::size_t>(index)].name : "";
}

bool ScapisLibraryTable::IsCompleteForTool() const { return MissingCalled(*this, kScapisSlots).isEmpty(); }
QStringList ScapisLibraryTable::MissingCalledEntries() const { return MissingCalled(*this, kScapisSlots); }
QFunctionPointer ScapisLibraryTable::Slot(int index) const {
  return index >= 0 && index < kSlotCount ? kScapisSlots[static_cast<std::size_t>(index)].get(*this) : nullptr;
}
const char* ScapisLibraryTable::SlotName(int index) {
  return index >= 0 && index < kSlotCount ? kScapisSlots[static_cast<std::size_t>(index)].name : "";
}

QString DactylLinkFileName() {
#if defined(_WIN32)
  return QStringLiteral("DactylLink.dll");
#else
  return QStringLiteral("libDactylLink.so");
#endif
}

QString ScapisFileName() {
#if defined(_WIN32)
  return QStringLiteral("SCAPIs.dll");
#else
  return QStringLiteral("libSCAPIs.so");
#endif
}

DeviceLibraryLocations DeviceLibraryLocationsFor(const QString& executableFolder) {
  DeviceLibraryLocations where{executableFolder, DactylLinkFileName(), ScapisFileName(), true, {}};
  const QDir here(executableFolder);
  // The installed layout: the installation's library folder relative to its
  // program folder, and the usual library folders beside it.
  QStringList installed{QStringLiteral(DACTYLSTATION_BINDIR_TO_LIBDIR), QStringLiteral("../lib")};
  if (const QString arch = QStringLiteral(DACTYLSTATION_LIBRARY_ARCH); !arch.isEmpty())
    installed << QStringLiteral("../lib/") + arch;
  installed << QStringLiteral("../lib64");
  for (const QString& relative : installed) {
    const QString folder = QDir::cleanPath(here.absoluteFilePath(relative));
    if (!where.moreFolders.contains(folder) && folder != QDir::cleanPath(executableFolder)) where.moreFolders << folder;
  }
  // The build tree: only for the build tree's own executable, so an
  // installed tool never picks up a library left in a build folder.
  const QString buildProgramFolder = QStringLiteral(DACTYLSTATION_BUILD_PROGRAM_DIR);
  if (!buildProgramFolder.isEmpty() &&
      QFileInfo(executableFolder).canonicalFilePath() == QFileInfo(buildProgramFolder).canonicalFilePath()) {
    where.moreFolders << QStringLiteral(DACTYLSTATION_BUILD_LIBRARY_DIR);
  }
  return where;
}

DeviceLibraryLocations DefaultDeviceLibraryLocations() {
  return DeviceLibraryLocationsFor(QCoreApplication::applicationDirPath());
}

QString LibraryLoadReport::Describe() const {
  if (loaded != 0) return QString();
  QString text;
  const auto list = [&text](const QString& name, const QList<LibraryLoadAttempt>& attempts) {
    text += QStringLiteral("%1 was not loaded; tried:\n").arg(name);
    for (const LibraryLoadAttempt& attempt : attempts) {
      text += QStringLiteral("  %1: %2\n")
                  .arg(attempt.file, attempt.reason.isEmpty() ? QStringLiteral("loaded") : attempt.reason);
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
  tried = LibraryLoadReport{};
  // 1. SCAPIs: every name in order, the repeated one into the same slot.
  {
    ScapisLibraryTable resolved;
    QLibrary library;
    if (LoadLibraryFile(library, where, where.scapisFile, tried.scapis)) {
      for (const auto& slot : kScapisSlots) slot.set(resolved, library.resolve(slot.name));
      const auto& repeated = kScapisSlots[kConfirmSecureVendorCodeSlot];
      repeated.set(resolved, library.resolve(repeated.name));
      if (resolved.IsCompleteForTool()) {
        tried.loaded |= kScapisLoaded;
      } else {
        tried.scapis.last().reason =
            QStringLiteral("lacks the entries %1").arg(resolved.MissingCalledEntries().join(QStringLiteral(", ")));
        resolved = ScapisLibraryTable{};
      }
    }
    Publish(scapis, resolved, kScapisSlots);
  }
  // 2. DactylLink, in its resolution order.
  {
    DeviceLibraryTable resolved;
    QLibrary library;
    if (LoadLibraryFile(library, where, where.dactylLinkFile, tried.dactylLink)) {
      for (const int index : kDeviceResolutionOrder) {
        const auto& slot = kDeviceSlots[static_cast<std::size_t>(index)];
        slot.set(resolved, library.resolve(slot.name));
      }
      if (resolved.IsCompleteForTool()) {
        tried.loaded |= kDactylLinkLoaded;
      } else {
        tried.dactylLink.last().reason =
            QStringLiteral("lacks the entries %1").arg(resolved.MissingCalledEntries().join(QStringLiteral(", ")));
        resolved = DeviceLibraryTable{};
      }
    }
    Publish(dactylLink, resolved, kDeviceSlots);
  }
  loadBits |= tried.loaded;
}

void ReloadDeviceLibraries(DeviceLibraryTable& dactylLink, ScapisLibraryTable& scapis, unsigned char& loadBits,
                           const DeviceLibraryLocations& where, LibraryLoadReport* report) {
  loadBits = 0;
  LoadDeviceLibraries(dactylLink, scapis, loadBits, where, report);
}

}  // namespace dactyl::station
