#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTest>
#include <string_view>

#include "scapis_test_control.h"
#include "station/core/ui_text.h"
#include "station/flows/delete_all_fingers.h"
#include "station/flows/flow_host.h"
#include "station/flows/live_capture.h"
#include "qt_text.h"
#include "station/core/device_library.h"

using namespace dactyl::station;

namespace {

// bits starts at 0; bitsAreOredIn shows that loading ORs into whatever it already holds.
struct Binding {
  DeviceLibraryTable dactylLink;
  ScapisLibraryTable scapis;
  unsigned char bits = 0;
};

// Only the named folder: no fall-back on the system's search order, so a test
// sees exactly the files it put there.
DeviceLibraryLocations In(const QString& folder) {
  // The last field turns the system search order off, so only the given folder is searched.
  return DeviceLibraryLocations{S(folder), DactylLinkFileName(), ScapisFileName(), false};
}

Binding LoadFrom(const QString& folder) {
  Binding b;
  LoadDeviceLibraries(b.dactylLink, b.scapis, b.bits, In(folder));
  return b;
}

const QString kStandInDir = QStringLiteral(SCAPIS_STANDIN_DIR);
const QString kDactylLinkDir = QStringLiteral(DACTYLLINK_DIR);

// Every slot holds what the library exports under its name, or null.
template <typename Table>
void CheckSlotsMatchExports(const Table& table, const QString& path) {
  // The same file is opened again through QLibrary. resolve gives null for an absent name, so each
  // comparison covers both present and missing entries.
  QLibrary library(path);
  QVERIFY2(library.load(), qPrintable(library.errorString()));
  for (int i = 0; i < Table::kSlotCount; ++i) {
    QVERIFY2(table.Slot(i) == library.resolve(Table::SlotName(i)), Table::SlotName(i));
  }
}

template <typename Table>
bool AllNull(const Table& table) {
  for (int i = 0; i < Table::kSlotCount; ++i) {
    if (table.Slot(i) != nullptr) return false;
  }
  return true;
}

// A host without a window: it keeps what the flows report, in order.
class RecordingHost : public FlowHost {
 public:
  // The host keeps references to both tables, so the Binding that holds them must outlive it, as
  // in stationActsOnTheStandInsAnswers.
  RecordingHost(const DeviceLibraryTable& dll, const ScapisLibraryTable& scapis) : m_dll(dll), m_scapis(scapis) {}
  const DeviceLibraryTable& Dll() const override { return m_dll; }
  const ScapisLibraryTable& Scapis() const override { return m_scapis; }
  const ConfigRecord& Config() const override { return m_config; }
  DeviceState& State() override { return m_state; }
  // English text is fixed, so the recorded statuses can be compared against literal English
  // strings.
  std::string Text(int key) const override { return LoadUiText(UI_LANGUAGE_ENGLISH, key); }
  void ShowStatus(int alarm, const std::string& text) override {
    // Each status is recorded as the alarm number, a space, then the text, in the order the flows
    // report them.
    statuses << QStringLiteral("%1 %2").arg(alarm).arg(Q(text));
  }
  void SetStatusColor(StatusColor) override {}
  void SetProgress(int, int) override {}
  // Each image is recorded as width x height, a colon, then its pixels in hex, for example
  // 2x2:10203040.
  void ShowImage(int width, int height, std::vector<unsigned char> pixels) override {
    images << QStringLiteral("%1x%2:%3")
                  .arg(width)
                  .arg(height)
                  .arg(QByteArray(reinterpret_cast<const char*>(pixels.data()), static_cast<qsizetype>(pixels.size()))
                           .toHex());
  }
  void ClearImage() override {}
  void ShowError(const std::string&, const std::string&) override {}
  void SetBusy(int) override {}
  // Counts enroll-count refreshes, so a test can tell that a flow asked for one after its work.
  void RefreshEnrollCounts() override { ++refreshes; }
  void RefreshControls() override {}

  QStringList statuses;
  QStringList images;
  int refreshes = 0;

 private:
  const DeviceLibraryTable& m_dll;
  const ScapisLibraryTable& m_scapis;
  ConfigRecord m_config;
  DeviceState m_state;
};

}  // namespace

// root_ lives as long as the test object, so the folders made in initTestCase last through every
// slot.
class StationBindingTest : public QObject {
  Q_OBJECT
  QTemporaryDir root_;

  // Names of build folders map to their fixed paths; any other name is a subfolder of root_.
  QString Folder(const QString& kind) const {
    if (kind == u"standin") return kStandInDir;
    if (kind == u"dactyllink") return kDactylLinkDir;
    if (kind == u"partial dactyllink") return QStringLiteral(PARTIAL_DACTYLLINK_DIR);
    if (kind == u"partial scapis") return QStringLiteral(PARTIAL_SCAPIS_DIR);
    return root_.filePath(kind);
  }

 private slots:
  void initTestCase() {
    QVERIFY(root_.isValid());
    const QDir root(root_.path());
    QVERIFY(root.mkpath(QStringLiteral("empty")));
    QVERIFY(root.mkpath(QStringLiteral("both")));
    QVERIFY(root.mkpath(QStringLiteral("partial beside standin")));
    const QString dactylLink = QDir(kDactylLinkDir).filePath(Q(DactylLinkFileName()));
    const QString standIn = QDir(kStandInDir).filePath(Q(ScapisFileName()));
    QVERIFY(QFile::exists(dactylLink));
    QVERIFY(QFile::exists(standIn));
    QVERIFY(QFile::link(dactylLink, root.filePath(QStringLiteral("both/") + Q(DactylLinkFileName()))));
    QVERIFY(QFile::link(standIn, root.filePath(QStringLiteral("both/") + Q(ScapisFileName()))));
    QVERIFY(QFile::link(QDir(QStringLiteral(PARTIAL_DACTYLLINK_DIR)).filePath(Q(DactylLinkFileName())),
                        root.filePath(QStringLiteral("partial beside standin/") + Q(DactylLinkFileName()))));
    QVERIFY(QFile::link(standIn, root.filePath(QStringLiteral("partial beside standin/") + Q(ScapisFileName()))));
  }

  // The default search: the program's folder, then the installed layout
  // beside it; never the current folder. What was tried is reported with the
  // loader's reason.
  void defaultSearchFindsTheInstalledLayout() {
    // Each case places the real library in bin, lib, both or neither, and may put a non-library
    // file under the library's name in bin.
    struct Case {
      const char* name;
      bool inProgramFolder, inLibFolder, corruptInProgramFolder;
      const char* loadedFrom;      // "bin", "lib" or nullptr
      bool versionedOnly = false;  // lib/ holds only the versioned name (the runtime package's)
    };
    // The broken-file cases set inProgramFolder false, so the written file never collides with a
    // link in bin.
    const Case cases[] = {
      {"installed layout", false, true, false, "lib"},
      {"beside the program first", true, true, false, "bin"},
      {"a broken file beside the program, the installed one next", false, true, true, "lib"},
      {"nowhere but the current folder", false, false, false, nullptr},
      {"only a broken file", false, false, true, nullptr},
#if !defined(_WIN32)
      {"the runtime package's versioned name only", false, true, false, "lib", true},
#endif
    };
    const QString real = QDir(kDactylLinkDir).filePath(Q(DactylLinkFileName()));
    for (const Case& c : cases) {
      // Each case gets a fresh prefix holding bin, lib and work, so no file from an earlier case
      // can be found.
      QTemporaryDir prefix;
      const QDir root(prefix.path());
      QVERIFY(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("lib")) &&
              root.mkpath(QStringLiteral("work")));
      const QString bin = root.filePath(QStringLiteral("bin"));
      const QString lib = root.filePath(QStringLiteral("lib"));
      if (c.inProgramFolder) QVERIFY(QFile::link(real, QDir(bin).filePath(Q(DactylLinkFileName()))));
      // With versionedOnly, lib holds only the name with the DACTYLLINK_SOVERSION suffix, so the
      // search must also try that name.
      const QString libFile =
          Q(DactylLinkFileName()) +
          (c.versionedOnly ? QStringLiteral(".") + QStringLiteral(DACTYLLINK_SOVERSION) : QString());
      if (c.inLibFolder) QVERIFY(QFile::link(real, QDir(lib).filePath(libFile)));
      if (c.corruptInProgramFolder) {
        QFile broken(QDir(bin).filePath(Q(DactylLinkFileName())));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a library");
      }
      // A library in the current folder is never taken.
      QVERIFY(QFile::link(real, root.filePath(QStringLiteral("work/")) + Q(DactylLinkFileName())));
      const QString before = QDir::currentPath();
      QVERIFY(QDir::setCurrent(root.filePath(QStringLiteral("work"))));
      // Locations derived from bin name bin as the first folder and list lib among the further
      // folders.
      DeviceLibraryLocations where = DeviceLibraryLocationsFor(S(bin));
      QCOMPARE(Q(where.folder), bin);
      QVERIFY2(Q(where.moreFolders).contains(lib), qPrintable(Q(where.moreFolders).join(u' ')));
      where.systemSearchOrder = false;  // the machine's own folders are not this test's
      Binding b;
      LibraryLoadReport report;
      LoadDeviceLibraries(b.dactylLink, b.scapis, b.bits, where, &report);
      // The current folder is restored before any QVERIFY that could return early, so a failing
      // case does not leave later cases running inside work.
      QDir::setCurrent(before);
      QVERIFY2(report.loaded == b.bits, c.name);
      QStringList tried;
      // Every attempt is recorded in the report. None may lie under work, and the first one must
      // be in bin.
      for (const LibraryLoadAttempt& attempt : report.dactylLink) {
        tried << Q(attempt.file);
        QVERIFY2(!Q(attempt.file).contains(QStringLiteral("/work/")), c.name);
      }
      QVERIFY2(tried.first() == QDir(bin).filePath(Q(DactylLinkFileName())), c.name);
      // When the library loads, the last attempt has an empty reason and names the file actually
      // loaded. Describe is empty even though no SCAPIs library was present in these cases.
      if (c.loadedFrom != nullptr) {
        QVERIFY2(b.bits == kDactylLinkLoaded, c.name);
        QVERIFY2(b.dactylLink.IsCompleteForTool(), c.name);
        const LibraryLoadAttempt& last = report.dactylLink.back();
        QVERIFY2(last.reason.empty(), c.name);
        const QString loadedFile = c.loadedFrom == std::string_view("lib") ? libFile : Q(DactylLinkFileName());
        QVERIFY2(Q(last.file) == root.filePath(QLatin1String(c.loadedFrom) + u'/' + loadedFile), c.name);
        QVERIFY2(report.Describe().empty(), c.name);
      } else {
        // When nothing loads, both tables stay null. The description names the DactylLink file in
        // bin and in lib as well as the SCAPIs file name.
        QVERIFY2(b.bits == 0 && AllNull(b.dactylLink), c.name);
        const QString told = Q(report.Describe());
        QVERIFY2(told.contains(QDir(bin).filePath(Q(DactylLinkFileName()))), qPrintable(told));
        QVERIFY2(told.contains(QDir(lib).filePath(Q(DactylLinkFileName()))), qPrintable(told));
        QVERIFY2(told.contains(Q(ScapisFileName())), qPrintable(told));
        // The loader's own reason for a file that is there but no library.
        if (c.corruptInProgramFolder) {
          // With a broken file in bin, the first attempt carries the loader's own reason, which
          // differs from "no such file".
          const std::string& reason = report.dactylLink.front().reason;
          QVERIFY2(!reason.empty() && reason != "no such file", qPrintable(told));
        } else QVERIFY2(told.contains(QStringLiteral("no such file")), qPrintable(told));
      }
    }
  }

  // A library lacking any called entry adds no bit, even beside a complete one, as the last row
  // shows with the SCAPIs bit alone.
  void loadBitsAndTables_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("bits");
    QTest::newRow("neither present") << QStringLiteral("empty") << 0;
    QTest::newRow("only SCAPIs") << QStringLiteral("standin") << int(kScapisLoaded);
    QTest::newRow("only DactylLink") << QStringLiteral("dactyllink") << int(kDactylLinkLoaded);
    QTest::newRow("both") << QStringLiteral("both") << int(kScapisLoaded | kDactylLinkLoaded);
    QTest::newRow("DactylLink lacking called entries") << QStringLiteral("partial dactyllink") << 0;
    QTest::newRow("SCAPIs lacking called entries") << QStringLiteral("partial scapis") << 0;
    QTest::newRow("incomplete DactylLink beside SCAPIs")
        << QStringLiteral("partial beside standin") << int(kScapisLoaded);
  }
  void loadBitsAndTables() {
    QFETCH(QString, folder);
    QFETCH(int, bits);
    const QString where = Folder(folder);
    const Binding b = LoadFrom(where);
    QCOMPARE(int(b.bits), bits);

    // A library counts as loaded only with every called entry; otherwise its
    // table is all null.
    if (bits & kDactylLinkLoaded) {
      QVERIFY(b.dactylLink.IsCompleteForTool());
      CheckSlotsMatchExports(b.dactylLink, QDir(where).filePath(Q(DactylLinkFileName())));
      for (int i = 0; i < DeviceLibraryTable::kSlotCount; ++i) QVERIFY(b.dactylLink.Slot(i) != nullptr);
    } else {
      QVERIFY(AllNull(b.dactylLink));
      QVERIFY(!b.dactylLink.IsCompleteForTool());
    }
    if (bits & kScapisLoaded) {
      QVERIFY(b.scapis.IsCompleteForTool());
      CheckSlotsMatchExports(b.scapis, QDir(where).filePath(Q(ScapisFileName())));
    } else {
      QVERIFY(AllNull(b.scapis));
      QVERIFY(!b.scapis.IsCompleteForTool());
    }
  }

  // The preset 0x80 survives a load, giving 0x83 with both library bits (0x03). A reload starts
  // from zero, so it leaves only 0x03.
  void bitsAreOredIn() {
    Binding b;
    b.bits = 0x80;
    LoadDeviceLibraries(b.dactylLink, b.scapis, b.bits, In(Folder(QStringLiteral("both"))));
    QCOMPARE(int(b.bits), 0x83);
    ReloadDeviceLibraries(b.dactylLink, b.scapis, b.bits, In(Folder(QStringLiteral("both"))));
    QCOMPARE(int(b.bits), 0x03);
  }

  // Three reloads from the same folder give equal tables each time, compared whole with ==.
  void reloadKeepsTheSameEntries() {
    Binding b = LoadFrom(Folder(QStringLiteral("both")));
    const DeviceLibraryTable dactylLink = b.dactylLink;
    const ScapisLibraryTable scapis = b.scapis;
    for (int round = 0; round < 3; ++round) {
      ReloadDeviceLibraries(b.dactylLink, b.scapis, b.bits, In(Folder(QStringLiteral("both"))));
      QCOMPARE(int(b.bits), 3);
      QVERIFY(b.dactylLink == dactylLink);
      QVERIFY(b.scapis == scapis);
    }
    // A library no longer found leaves its table empty on the next reload.
    ReloadDeviceLibraries(b.dactylLink, b.scapis, b.bits, In(kDactylLinkDir));
    QCOMPARE(int(b.bits), int(kDactylLinkLoaded));
    QVERIFY(AllNull(b.scapis));
    QVERIFY(b.dactylLink == dactylLink);
  }

  void completenessLooksOnlyAtCalledEntries() {
    const Binding b = LoadFrom(kDactylLinkDir);
    DeviceLibraryTable table = b.dactylLink;
    // IssueCard and CheckDeviceConnection are not among the called entries, so nulling them keeps
    // the table complete.
    table.IssueCard = nullptr;  // never called
    table.CheckDeviceConnection = nullptr;
    QVERIFY(table.IsCompleteForTool());
    table.Trans16To8Img = nullptr;
    table.QuerySize_16 = nullptr;
    QVERIFY(!table.IsCompleteForTool());
    // MissingCalledEntries names only the called slots that are null, in the order shown here.
    QCOMPARE(Q(table.MissingCalledEntries()), QStringList({"QuerySize_16", "Trans16To8Img"}));

    // The stand-in exports only what the tool calls.
    const Binding s = LoadFrom(kStandInDir);
    QVERIFY(s.scapis.IsCompleteForTool());
    QVERIFY(s.scapis.GetDeviceReady == nullptr);
    ScapisLibraryTable scapis = s.scapis;
    scapis.PSEmpty = nullptr;
    QCOMPARE(Q(scapis.MissingCalledEntries()), QStringList{"PSEmpty"});
  }

  void callsReachTheRealLibrary() {
    const Binding b = LoadFrom(kDactylLinkDir);
    QVERIFY(b.dactylLink.Trans16To8Img != nullptr);
    // The call goes through the real library's pointer, which answers -1 for null buffers.
    QCOMPARE(b.dactylLink.Trans16To8Img(nullptr, nullptr, 4, 4), -1);
  }

  // What the station makes of the outside library's answers: Delete All
  // reports by PSEmpty's result (0 is success) and brings the counts back;
  // the single image shows what GetCurrentImage delivered, and nothing when
  // it answers anything but 1.
  void stationActsOnTheStandInsAnswers() {
    ScapisStandInControl control(QStringLiteral(SCAPIS_STANDIN_PATH));
    QVERIFY(control.isValid());
    control.reset();
    const Binding b = LoadFrom(kStandInDir);
    RecordingHost host(b.dactylLink, b.scapis);
    // DeleteAllFingers and CaptureSingleImage read this state, so it must mark SCAPIs active and
    // the reader connected first.
    host.State().m_nActiveLibrary = static_cast<int>(ActiveLibrary::Scapis);
    host.State().m_bDeviceConnected = 1;

    // The first call runs with PSEmpty's default result of 0, which counts as success. Setting it
    // to 1 makes the second call report failure with alarm 1. Both calls refresh the counts.
    DeleteAllFingers(host);
    control.setResult("PSEmpty", 1);
    DeleteAllFingers(host);
    QCOMPARE(host.statuses, QStringList({QStringLiteral("0 All enrolled finger are deleted"),
                                         QStringLiteral("1 Fail to delete enrolled finger")}));
    QCOMPARE(host.refreshes, 2);

    host.State().m_nSensorWidth = 2;
    host.State().m_nSensorHeight = 2;
    control.setSize(2, 2);  // what the probe would have read
    control.setImage(QByteArray("\x10\x20\x30\x40", 4));
    CaptureSingleImage(host);
    control.setResult("GetCurrentImage", 0);
    // With GetCurrentImage answering 0, the second capture shows nothing, which leaves exactly one
    // recorded image.
    CaptureSingleImage(host);
    QCOMPARE(host.images, QStringList{QStringLiteral("2x2:10203040")});
  }

  void callsReachTheStandIn() {
    ScapisStandInControl control(QStringLiteral(SCAPIS_STANDIN_PATH));
    QVERIFY(control.isValid());
    control.reset();
    const Binding b = LoadFrom(kStandInDir);
    const ScapisLibraryTable& t = b.scapis;

    control.setFirmware("KEST FW 2.1");
    control.setSize(6, 2);
    control.setEnrollCount(3, 8);
    control.setImage(QByteArray("\x01\x02\x03", 3));
    control.setSearchPage(4);
    // A queued result is used for one call only; later calls return the usual result again.
    control.queueResults("GetFirmwareVersion", {2});
    control.setResult("PSGetImage", 7);

    QVERIFY(t.CheckConnection(L"kest", L"finger_module") != 0);
    ScapisHandle handle = nullptr;
    t.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
    QVERIFY(handle != nullptr);
    char firmware[20] = {};
    QCOMPARE(t.GetFirmwareVersion(handle, 0, 18, firmware), 2);  // queued once
    // Only the low byte is compared, which is 1 once the queued 2 is spent.
    QCOMPARE(t.GetFirmwareVersion(handle, 0, 18, firmware) & 0xFF, 1);
    QCOMPARE(QByteArray(firmware), QByteArray("KEST FW 2.1"));
    int width = 0, height = 0, count = 0, page = 0, score = 0;
    QCOMPARE(t.QuerySize(handle, &width, &height), 1);
    QCOMPARE(width, 6);
    QCOMPARE(height, 2);
    t.PSGenBinImage(handle, kScapisAddress, 1);
    QCOMPARE(t.QueryEnrollAmount(handle, 3, &count), 1);
    QCOMPARE(count, 8);
    unsigned char image[12] = {};
    // The three set bytes repeat to fill the 6 x 2 buffer of 12 bytes.
    QCOMPARE(t.GetCurrentImage(handle, image), 1);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(image), 12),
             QByteArray("\x01\x02\x03\x01\x02\x03\x01\x02\x03\x01\x02\x03", 12));
    QCOMPARE(t.PSGetImage(handle, kScapisAddress), 7);
    QCOMPARE(t.PSGenChar(handle, kScapisAddress, 1), 0);
    QCOMPARE(t.PSSearch(handle, kScapisAddress, 1, 0, 20, &page, &score), 0);
    QCOMPARE(page, 4);
    unsigned char upload[12] = {};
    int length = 0;
    // PSUpImage hands back the same 12 bytes that GetCurrentImage gave, with length 12.
    QCOMPARE(t.PSUpImage(handle, kScapisAddress, upload, &length), 0);
    QCOMPARE(length, 12);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(upload), 12), QByteArray(reinterpret_cast<char*>(image), 12));
    QCOMPARE(t.PSStoreChar(handle, kScapisAddress, 8, 2), 0);
    control.setTemplateCount(3);
    QCOMPARE(t.PSTemplateNum(handle, kScapisAddress, &count), 0);
    QCOMPARE(count, 3);
    QCOMPARE(t.PSEmpty(handle, kScapisAddress), 0);
    t.PSGenBinImage(handle, kScapisAddress, 2);
    t.PSCloseDeviceEx(handle);

    // The record lists every call in order. A pointer argument appears as ptr, the handle as H,
    // and kScapisAddress as 0xffffffff.
    QCOMPARE(control.record(),
             QStringList({"CheckConnection(\"kest\",\"finger_module\")", "PSOpenDeviceEx(ptr,1,1,1,2,0)",
                          "GetFirmwareVersion(H,0,18,ptr)", "GetFirmwareVersion(H,0,18,ptr)", "QuerySize(H,ptr,ptr)",
                          "PSGenBinImage(H,0xffffffff,1)", "QueryEnrollAmount(H,3,ptr)", "GetCurrentImage(H,ptr)",
                          "PSGetImage(H,0xffffffff)", "PSGenChar(H,0xffffffff,1)",
                          "PSSearch(H,0xffffffff,1,0,20,ptr,ptr)", "PSUpImage(H,0xffffffff,ptr,ptr)",
                          "PSStoreChar(H,0xffffffff,8,2)", "PSTemplateNum(H,0xffffffff,ptr)", "PSEmpty(H,0xffffffff)",
                          "PSGenBinImage(H,0xffffffff,2)", "PSCloseDeviceEx(H)"}));
    // reset also empties the record, so the next test starts with no calls.
    control.reset();
    QVERIFY(control.record().isEmpty());
  }
};

QTEST_GUILESS_MAIN(StationBindingTest)
#include "test_station_binding.moc"
