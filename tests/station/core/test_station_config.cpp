/*
 * Tests how the station settings file Config.dat is loaded and saved. Covered are the defaults
 * written when the file is missing, save/load round trips under a scramble word, how single lines
 * are parsed, that scrambled bytes never break a line, and that a failed save leaves the old file
 * untouched. The helpers build and decode scrambled files on their own, XOR-ing each byte of a
 * line with the high byte of the word, so the tests do not rely on the code they check.
 * ConfigRecord values travel through QTest data columns, and the results are compared with
 * ConfigRecord equality.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "station/core/config_utility.h"
#include "file_write_failure.h"
#include "qt_text.h"

using namespace dactyl::station;

// Lets ConfigRecord be a QTest data column, as in roundTrip_data.
Q_DECLARE_METATYPE(ConfigRecord)

namespace {

// The unprivileged user a root run drops to ("nobody").
constexpr uid_t kNobody = 65534;

// The file's bytes for plain lines, scrambled with the byte of `word`
// independently of the code under test.
QByteArray ScrambledFile(const QStringList& plainLines, quint16 word, const char* ending = "\r\n") {
  // Only the high byte of the word is used: word 0x8100 XORs every byte with 0x81, while the line
  // ending is appended unscrambled.
  const auto scramble = static_cast<char>(word >> 8);
  QByteArray bytes;
  for (const QString& line : plainLines) {
    for (const char c : line.toLatin1()) bytes.append(static_cast<char>(c ^ scramble));
    bytes.append(ending);
  }
  return bytes;
}

// Inverse of ScrambledFile: splits on LF, skips empty pieces (so a final line feed adds no line),
// drops one trailing CR, then XORs with the same byte.
QStringList PlainLines(const QByteArray& file, quint16 word) {
  const auto scramble = static_cast<char>(word >> 8);
  QStringList lines;
  for (const QByteArray& raw : file.split('\n')) {
    if (raw.isEmpty()) continue;
    QByteArray plain;
    for (const char c : raw.chopped(raw.endsWith('\r') ? 1 : 0)) plain.append(static_cast<char>(c ^ scramble));
    lines << QString::fromLatin1(plain);
  }
  return lines;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every field gets a different value, including -1, INT_MAX and INT_MIN, so a field that is
// dropped, swapped or clamped on save or load makes the comparison fail.
ConfigRecord Distinct() {
  ConfigRecord r;
  r.IMAGE_VIEWER_ENABLE = 1;
  r.VERIFY_ENABLE = 2;
  r.IDENTIFY_ENABLE = 3;
  r.CAPTURE_IMAGE_ONLY_ENABLE = 4;
  r.ENROLL_ENABLE = 5;
  r.REMOVE_ENABLE = 6;
  r.DELETE_ALL_ENABLE = 7;
  SetFwFilter(r, S(QStringLiteral("KS,RV")));
  r.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE = -1;
  r.PRODUCT_INFO_CUSTOMER_CODE = 4660;
  r.SHOW_APP_NAME = INT_MAX;
  r.SOLUTION_SEL = INT_MIN;
  r.ENROLL_FINGER_NUMBER = 5;
  r.ENROLL_TIMES = 8;
  r.CONTINUE_VERIFY = 11;
  r.CONTINUE_IDENTIFY = 12;
  r.UI_LANGUAGE = 2;
  return r;
}

}  // namespace

class StationConfigTest : public QObject {
  Q_OBJECT
 private slots:
  // Lets the QTest::ignoreMessage calls below match the warnings the code under test emits.
  void initTestCase() { RouteCoreWarningsToQt(); }
  void noFileWritesTheDefaults() {
    QTemporaryDir dir;
    ConfigRecord record;
    record.UI_LANGUAGE = 2;  // a field the defaults leave alone
    // 0 means no file was read and the defaults were written.
    QCOMPARE(LoadConfigOrWriteDefaults(record, S(dir.path())), 0);
    const QByteArray file = ReadFile(dir.filePath(QStringLiteral("Config.dat")));
    // Equal counts of CRLF, LF and CR prove there are 17 lines, each ending in CRLF, with no lone
    // CR or LF.
    QCOMPARE(file.count("\r\n"), 17);
    QCOMPARE(file.count('\n'), 17);
    QCOMPARE(file.count('\r'), 17);
    QVERIFY(file.endsWith("\r\n"));
    // Key order is fixed. Every field is written as 0 except FW_FILTER, which becomes KS, and
    // UI_LANGUAGE, which keeps the caller's 2.
    QCOMPARE(PlainLines(file, CONFIG_SCRAMBLE_WORD),
             QStringList({"IMAGE_VIEWER_ENABLE:0", "VERIFY_ENABLE:0", "IDENTIFY_ENABLE:0", "ENROLL_ENABLE:0",
                          "REMOVE_ENABLE:0", "DELETE_ALL_ENABLE:0", "CAPTURE_IMAGE_ONLY_ENABLE:0", "FW_FILTER:KS",
                          "PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE:0", "PRODUCT_INFO_CUSTOMER_CODE:0",
                          "SHOW_APP_NAME:0", "SOLUTION_SEL:0", "ENROLL_FINGER_NUMBER:0", "ENROLL_TIMES:0",
                          "CONTINUE_VERIFY:0", "CONTINUE_IDENTIFY:0", "UI_LANGUAGE:2"}));
    ConfigRecord again;
    // The second call finds the file, returns 1 and reads back exactly what the first call
    // produced.
    QCOMPARE(LoadConfigOrWriteDefaults(again, S(dir.path())), 1);
    QCOMPARE(again, record);
    QCOMPARE(Q(FwFilterText(again)), QStringLiteral("KS"));
  }

  void fileLivesInTheStationFolder() {
    QTemporaryDir dir;
    // With no folder argument, the file's folder comes from this variable.
    qputenv("DACTYLSTATION_HOME", dir.path().toUtf8());
    ConfigRecord record;
    QCOMPARE(LoadConfigOrWriteDefaults(record), 0);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Config.dat"))));
    record.SOLUTION_SEL = 4;
    QVERIFY(SaveStationConfig(record));
    ConfigRecord back;
    QCOMPARE(LoadConfigOrWriteDefaults(back), 1);
    QCOMPARE(back, record);
    qunsetenv("DACTYLSTATION_HOME");
  }

  void missingFileLeavesTheRecord() {
    QTemporaryDir dir;
    ConfigRecord record = Distinct();
    // A missing file returns 0 and leaves every field of the record as it was.
    QCOMPARE(CConfigUtility::LoadConfig(&record, ConfigFileName(), S(dir.path()), CONFIG_SCRAMBLE_WORD), 0);
    QCOMPARE(record, Distinct());
  }

  void roundTrip_data() {
    QTest::addColumn<ConfigRecord>("record");
    QTest::addColumn<int>("word");
    QTest::newRow("zero record") << ConfigRecord{} << int(CONFIG_SCRAMBLE_WORD);
    QTest::newRow("every field, limits") << Distinct() << int(CONFIG_SCRAMBLE_WORD);
    QTest::newRow("default word") << Distinct() << 0;
    ConfigRecord longFilter = Distinct();
    QString text;
    // The 11-character pattern mixes a colon, a comma, a space, a non-ASCII letter and digits; i %
    // 11 never reaches the literal's terminating NUL.
    for (int i = 0; i < 255; ++i) text.append(QChar(u"KS:RV é,-09"[i % 11]));
    SetFwFilter(longFilter, S(text));
    QTest::newRow("255-character filter") << longFilter << int(CONFIG_SCRAMBLE_WORD);
  }
  void roundTrip() {
    QFETCH(ConfigRecord, record);
    QFETCH(int, word);
    QTemporaryDir dir;
    QVERIFY(CConfigUtility::SaveConfig(&record, ConfigFileName(), S(dir.path()), static_cast<quint16>(word)));
    ConfigRecord back;
    QCOMPARE(CConfigUtility::LoadConfig(&back, ConfigFileName(), S(dir.path()), static_cast<quint16>(word)), 1);
    QCOMPARE(back, record);
    // Saving what was read gives the same bytes.
    const QByteArray first = ReadFile(dir.filePath(Q(ConfigFileName())));
    QVERIFY(CConfigUtility::SaveConfig(&back, ConfigFileName(), S(dir.path()), static_cast<quint16>(word)));
    QCOMPARE(ReadFile(dir.filePath(Q(ConfigFileName()))), first);
  }

  // Each row gives the file's lines, their ending, and the SOLUTION_SEL and filter expected after
  // loading over a record preset to 7 and "OLD".
  void lines_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<int>("solution");
    QTest::addColumn<QString>("filter");
    const QByteArray crlf("\r\n");
    const QString old = QStringLiteral("OLD");
    QTest::newRow("lower-case key") << QStringList{"solution_sel:3"} << crlf << 3 << old;
    QTest::newRow("empty value keeps") << QStringList{"SOLUTION_SEL:"} << crlf << 7 << old;
    QTest::newRow("no colon keeps") << QStringList{"SOLUTION_SEL"} << crlf << 7 << old;
    QTest::newRow("blank before colon") << QStringList{"SOLUTION_SEL :3"} << crlf << 7 << old;
    // The empty line and ":4" have no key and are ignored, like the unknown key.
    QTest::newRow("unknown key") << QStringList{"SOLUTION:3", "", ":4"} << crlf << 7 << old;
    QTest::newRow("not a number") << QStringList{"SOLUTION_SEL:x"} << crlf << 0 << old;
    QTest::newRow("digits then text") << QStringList{"SOLUTION_SEL:12abc"} << crlf << 12 << old;
    QTest::newRow("negative") << QStringList{"SOLUTION_SEL:-3"} << crlf << -3 << old;
    QTest::newRow("blanks and plus") << QStringList{"SOLUTION_SEL: \t+42"} << crlf << 42 << old;
    // Out-of-range numbers are clamped to the int limits rather than wrapped.
    QTest::newRow("too large") << QStringList{"SOLUTION_SEL:99999999999"} << crlf << INT_MAX << old;
    QTest::newRow("too small") << QStringList{"SOLUTION_SEL:-99999999999"} << crlf << INT_MIN << old;
    QTest::newRow("last one wins") << QStringList{"SOLUTION_SEL:1", "SOLUTION_SEL:2"} << crlf << 2 << old;
    QTest::newRow("line feeds only") << QStringList{"SOLUTION_SEL:5", "FW_FILTER:KS"} << QByteArray("\n") << 5
                                     << QStringLiteral("KS");
    QTest::newRow("no final line feed") << QStringList{"FW_FILTER:KS", "SOLUTION_SEL:4"} << QByteArray() << 4
                                        << QStringLiteral("KS");
    QTest::newRow("filter keeps colons") << QStringList{"FW_FILTER:a:b"} << crlf << 7 << QStringLiteral("a:b");
    QTest::newRow("filter not trimmed") << QStringList{"fw_filter: KS "} << crlf << 7 << QStringLiteral(" KS ");
    // 254 x, then "yz", then 44 w make 300 characters; the first 255 are the 254 x plus the y.
    QTest::newRow("filter of 300 cut to 255")
        << QStringList{"FW_FILTER:" + QString(254, u'x') + "yz" + QString(44, u'w')} << crlf << 7
        << QString(254, u'x') + "y";
  }
  void lines() {
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, ending);
    QFETCH(int, solution);
    QFETCH(QString, filter);
    QTemporaryDir dir;
    QByteArray bytes = ScrambledFile(lines, CONFIG_SCRAMBLE_WORD);
    // LF-only rows turn each CRLF into LF; the empty ending also drops the final LF.
    if (ending != "\r\n") {
      bytes.replace("\r\n", "\n");
      if (ending.isEmpty()) bytes.chop(1);
    }
    WriteFile(dir.filePath(Q(ConfigFileName())), bytes);
    ConfigRecord record;
    // Preset values show which fields a line changed; UI_LANGUAGE must stay 2 because no row sets
    // it.
    record.SOLUTION_SEL = 7;
    record.UI_LANGUAGE = 2;
    SetFwFilter(record, S(QStringLiteral("OLD")));
    QCOMPARE(CConfigUtility::LoadConfig(&record, ConfigFileName(), S(dir.path()), CONFIG_SCRAMBLE_WORD), 1);
    QCOMPARE(record.SOLUTION_SEL, solution);
    QCOMPARE(Q(FwFilterText(record)), filter);
    QCOMPARE(record.UI_LANGUAGE, 2);
  }

  // Every character a filter may hold is written so that no line is cut:
  // the only CR, LF and 0x1A bytes in the file are the 17 line ends; the
  // characters that cannot be kept (a line feed, the three whose scrambled
  // byte would end or cut a line, anything beyond a byte) are written as "?".
  void scrambleByteKeepsLinesWhole_data() {
    QTest::addColumn<int>("word");
    QTest::newRow("tool's word") << int(CONFIG_SCRAMBLE_WORD);
    QTest::newRow("default word") << 0;
  }
  void scrambleByteKeepsLinesWhole() {
    QFETCH(int, word);
    const auto w = static_cast<quint16>(word);
    QCOMPARE(WriteScrambleByte(w), ReadScrambleByte(w));
    // Both directions use the same byte, which always lies between 0x80 and 0x9F.
    QVERIFY(WriteScrambleByte(w) >= 0x80 && WriteScrambleByte(w) <= 0x9F);

    QString every;
    // Characters 1 to 255, so filter index i holds character i + 1.
    for (char16_t c = 1; c <= 0xFF; ++c) every.append(QChar(c));  // 255 characters: the field's size
    ConfigRecord record;
    SetFwFilter(record, S(every));
    record.FW_FILTER[0] = 0x4E00;  // a character outside the file's single bytes
    QTemporaryDir dir;
    QVERIFY(CConfigUtility::SaveConfig(&record, ConfigFileName(), S(dir.path()), w));
    const QByteArray file = ReadFile(dir.filePath(Q(ConfigFileName())));
    QCOMPARE(file.count('\n'), 17);
    QCOMPARE(file.count('\r'), 17);
    QCOMPARE(file.count("\r\n"), 17);
    QCOMPARE(file.count('\x1a'), 0);

    ConfigRecord back;
    QCOMPARE(CConfigUtility::LoadConfig(&back, ConfigFileName(), S(dir.path()), w), 1);
    const QString read = Q(FwFilterText(back));
    QCOMPARE(read.size(), 255);
    QCOMPARE(read.at(0), QLatin1Char('?'));
    int replaced = 0;
    for (int i = 1; i < 255; ++i) {
      // Character i + 1 breaks a line if it is LF itself or if its scrambled byte is LF, CR or
      // 0x1A.
      const unsigned scrambled = static_cast<unsigned>(i + 1) ^ WriteScrambleByte(w);
      const bool breaking = i + 1 == 0x0A || scrambled == 0x0A || scrambled == 0x0D || scrambled == 0x1A;
      replaced += breaking ? 1 : 0;
      QCOMPARE(read.at(i), breaking ? QLatin1Char('?') : QChar(static_cast<char16_t>(i + 1)));
    }
    // For a byte b between 0x80 and 0x9F, b^0x0A, b^0x0D and b^0x1A also lie between 0x80 and
    // 0x9F, so they differ from LF itself: four distinct replaced characters.
    QCOMPARE(replaced, 4);
  }

  void scrambleLineStopsAtLineFeed() {
    const std::string plain = "AB\ncd";
    // The XOR with 0x81 stops at the first LF; the LF and everything after it stay as they are,
    // and UnscrambleLine undoes only the scrambled part.
    const std::string scrambled = ScrambleLine(plain, 0x8100);
    const std::string expected = {static_cast<char>('A' ^ 0x81), static_cast<char>('B' ^ 0x81), '\n', 'c', 'd'};
    QCOMPARE(scrambled, expected);
    QCOMPARE(UnscrambleLine(scrambled, 0x8100), plain);
  }

  void failedSaveKeepsTheOldFile_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("write fails") << QStringLiteral("write");
    QTest::newRow("read-only folder") << QStringLiteral("readonly");
  }
  // Two ways a save can fail; each must return false, warn, keep the old bytes and leave no other
  // file in the folder.
  void failedSaveKeepsTheOldFile() {
    QFETCH(QString, how);
    QTemporaryDir dir;
    const ConfigRecord old = Distinct();
    QVERIFY(CConfigUtility::SaveConfig(&old, ConfigFileName(), S(dir.path()), CONFIG_SCRAMBLE_WORD));
    const QByteArray before = ReadFile(dir.filePath(Q(ConfigFileName())));

    ConfigRecord changed = old;
    changed.SOLUTION_SEL = 4;
    // Both failure paths must warn with a message that starts with this text.
    const auto expectWarning = [] {
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Config.dat not saved")));
    };
    bool saved = true;
    if (how == u"write") {
      expectWarning();
      FileWriteFailure failure;
      QVERIFY(failure.active());
      saved = CConfigUtility::SaveConfig(&changed, ConfigFileName(), S(dir.path()), CONFIG_SCRAMBLE_WORD);
    } else if (::geteuid() == 0) {
      // The super-user writes into any folder: the save runs in a child that
      // has dropped to an unprivileged user owning the read-only folder.
      const QByteArray folder = QFile::encodeName(dir.path());
      const QByteArray file = QFile::encodeName(dir.filePath(Q(ConfigFileName())));
      // Root ignores folder permissions, so the folder and file are handed to nobody, and the mode
      // 0500 below then denies nobody the write.
      QCOMPARE(::chown(folder.constData(), kNobody, kNobody), 0);
      QCOMPARE(::chown(file.constData(), kNobody, kNobody), 0);
      QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
      const pid_t child = ::fork();
      QVERIFY(child >= 0);
      if (child == 0) {
        // Exit 3 if the user cannot be dropped; a child still running as root could write and
        // would not test the refusal.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::geteuid() == 0) ::_exit(3);
        // Static, so the lambda can set it without a capture, as a plain callback needs.
        static bool warned = false;
        // rfind with position 0 matches only at the start, so this checks for the prefix.
        SetWarningSink([](const std::string& message) { warned = message.rfind("Config.dat not saved", 0) == 0; });
        const bool childSaved =
            CConfigUtility::SaveConfig(&changed, ConfigFileName(), S(dir.path()), CONFIG_SCRAMBLE_WORD);
        ::_exit(childSaved ? 1 : warned ? 0 : 2);
      }
      int status = 0;
      QCOMPARE(::waitpid(child, &status, 0), child);
      // Write permission and root ownership are restored before the checks, so the temporary
      // folder can still be removed if a check fails.
      QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      QCOMPARE(::chown(folder.constData(), 0, 0), 0);
      QCOMPARE(::chown(file.constData(), 0, 0), 0);
      QVERIFY(WIFEXITED(status));
      // 0: refused and said so; 1: saved; 2: refused silently; 3: no unprivileged user.
      QCOMPARE(WEXITSTATUS(status), 0);
      // The child's exit status has already shown that the save was refused.
      saved = false;
    } else {
      QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
      // Ensures the folder really is read-only for this user before the save is tried.
      QVERIFY(!QFileInfo(dir.path()).isWritable());
      expectWarning();
      saved = CConfigUtility::SaveConfig(&changed, ConfigFileName(), S(dir.path()), CONFIG_SCRAMBLE_WORD);
      QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QVERIFY(!saved);
    QCOMPARE(ReadFile(dir.filePath(Q(ConfigFileName()))), before);
    // Hidden entries are listed too, so a leftover temporary file from the failed save would show
    // up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{Q(ConfigFileName())});
  }

  void saveIntoMissingFolderFails() {
    QTemporaryDir dir;
    const ConfigRecord record = Distinct();
    // A folder that does not exist makes the save fail with the same warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Config.dat not saved")));
    QVERIFY(!CConfigUtility::SaveConfig(&record, ConfigFileName(), S(dir.filePath(QStringLiteral("absent"))),
                                        CONFIG_SCRAMBLE_WORD));
  }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(StationConfigTest)
#include "test_station_config.moc"
