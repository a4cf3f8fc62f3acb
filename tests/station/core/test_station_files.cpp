// The tool's files when something hostile lies at their path: a link to
// another file, a dangling link, a FIFO, a link to /dev/zero, a folder, a file
// the tool may not read, a file far too large. Each operation runs in a child
// process (as an unprivileged user where the row needs one), so a hang is
// seen as one and ended, and what it says on standard error is kept.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "qt_text.h"
#include "station/core/atomic_file.h"
#include "station/core/bitmap_file.h"
#include "station/core/bounded_file.h"
#include "station/core/config_utility.h"
#include "station/core/password_store.h"

using namespace dactyl::station;

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kSide = 8;  // the dropped and saved images: 8 x 8 pixels

// Every message of the code under test goes to standard error, where the
// operator (and the child runner below) sees it.
void ToStandardError(QtMsgType, const QMessageLogContext&, const QString& message) {
  std::fprintf(stderr, "%s\n", qPrintable(message));
}

struct ChildRun {
  bool ended = false;  // false: still running after 60 s (a hang), then killed
  int code = -1;
  QByteArray said;  // its standard error
};

// Runs `body` in a child process; its exit status is body's result.
ChildRun InChild(const std::function<int()>& body, bool unprivileged) {
  ChildRun run;
  int channel[2];
  if (::pipe(channel) != 0) return run;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    ::dup2(channel[1], STDERR_FILENO);
    ::close(channel[1]);
    if (unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(120);
    }
    const int code = body();
    std::fflush(stderr);
    ::_exit(code);
  }
  ::close(channel[1]);
  // A guard against a hang only: the operations end in milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd ready{channel[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buffer[4096];
    const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      run.ended = true;  // the child's standard error closed: it has ended
      break;
    }
    run.said.append(buffer, static_cast<qsizetype>(got));
  }
  if (!run.ended) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ::close(channel[0]);
  return run;
}

// What lies at `path`, precisely enough to see any change: kind, link target,
// and for a regular file its identity, size, time and mode.
QString Snapshot(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0) return QStringLiteral("absent");
  if (S_ISLNK(st.st_mode)) {
    char target[4096] = {};
    const ssize_t n = ::readlink(native.constData(), target, sizeof target - 1);
    return QStringLiteral("link to %1").arg(QString::fromLocal8Bit(target, n < 0 ? 0 : n));
  }
  if (S_ISDIR(st.st_mode)) return QStringLiteral("folder of %1 entries").arg(QDir(path).count());
  if (S_ISFIFO(st.st_mode)) return QStringLiteral("fifo");
  return QStringLiteral("file %1 of %2 bytes, changed %3.%4, mode %5")
      .arg(st.st_ino)
      .arg(st.st_size)
      .arg(st.st_mtim.tv_sec)
      .arg(st.st_mtim.tv_nsec)
      .arg(st.st_mode & 07777, 0, 8);
}

int ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

ConfigRecord OperatorSettings() {
  ConfigRecord r;
  r.IMAGE_VIEWER_ENABLE = 1;
  r.VERIFY_ENABLE = 1;
  SetFwFilter(r, S(QStringLiteral("KS,RV")));
  r.SOLUTION_SEL = 4;
  r.ENROLL_FINGER_NUMBER = 5;
  r.ENROLL_TIMES = 8;
  r.UI_LANGUAGE = 2;
  return r;
}

// What the start-up uses when Config.dat cannot be read: the zero record
// with the defaults the tool writes for a missing file.
ConfigRecord StartUpDefaults() {
  ConfigRecord r;
  SetFwFilter(r, S(QStringLiteral("KS")));
  return r;
}

QByteArray ConfigBytes(const ConfigRecord& record) {
  QTemporaryDir dir;
  if (!SaveStationConfig(record, S(dir.path()))) return {};
  return Contents(dir.filePath(Q(ConfigFileName())));
}

QByteArray Image() {
  QByteArray pixels(kSide * kSide, '\0');
  for (int i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i * 3);
  return pixels;
}

QByteArray BitmapBytes() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("image.bmp"));
  const QByteArray pixels = Image();
  if (!SaveBitmap(reinterpret_cast<const unsigned char*>(pixels.constData()), kSide, kSide, S(path))) return {};
  return Contents(path);
}

QByteArray HashLine(const char* password, unsigned long long passes, std::size_t bytes) {
  char hash[crypto_pwhash_STRBYTES] = {};
  if (crypto_pwhash_str_alg(hash, password, std::strlen(password), passes, bytes, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return {};
  return QByteArray(hash) + '\n';
}

// The cost field of the password file's hash ("m=<KiB>,t=<passes>,p=<lanes>").
QString HashCost(const QString& path) {
  const QList<QByteArray> fields = Contents(path).trimmed().split('$');
  return fields.size() > 3 ? QString::fromLatin1(fields[3]) : QString();
}

enum class Kind { Config, Password, DroppedBitmap, SavedBitmap };
enum class Form { LinkToFile, DanglingLink, Fifo, LinkToDevZero, Folder, Unreadable, Oversized };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Config: return "Config.dat";
    case Kind::Password: return "Password.hash";
    case Kind::DroppedBitmap: return "dropped bitmap";
    case Kind::SavedBitmap: return "saved bitmap";
  }
  return "";
}

const char* FormName(Form form) {
  switch (form) {
    case Form::LinkToFile: return "link to a file";
    case Form::DanglingLink: return "dangling link";
    case Form::Fifo: return "FIFO";
    case Form::LinkToDevZero: return "link to /dev/zero";
    case Form::Folder: return "folder";
    case Form::Unreadable: return "unreadable";
    case Form::Oversized: return "oversized";
  }
  return "";
}

// What the operator is told.
const char* ReasonFor(Form form) {
  switch (form) {
    case Form::LinkToFile:
    case Form::DanglingLink:
    case Form::LinkToDevZero: return "symbolic link";
    case Form::Fifo: return "FIFO";
    case Form::Folder: return "folder";
    case Form::Unreadable: return "Permission denied";
    case Form::Oversized: return "larger than";
  }
  return "";
}

QString FileNameOf(Kind kind) {
  switch (kind) {
    case Kind::Config: return Q(ConfigFileName());
    case Kind::Password: return Q(PasswordStore::FileName());
    case Kind::DroppedBitmap: return QStringLiteral("dropped.bmp");
    case Kind::SavedBitmap: return QStringLiteral("20261216_235959.bmp");
  }
  return {};
}

// A regular file of the kind, as the operator would have it.
QByteArray GoodContent(Kind kind) {
  switch (kind) {
    case Kind::Config: return ConfigBytes(OperatorSettings());
    case Kind::Password:
      return HashLine("mosk_vault", crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    case Kind::DroppedBitmap:
    case Kind::SavedBitmap: return BitmapBytes();
  }
  return {};
}

// The same, with more after it than its kind may hold.
QByteArray OversizedContent(Kind kind) {
  const qint64 limit = kind == Kind::Config     ? kConfigFileLimit
                       : kind == Kind::Password ? kPasswordFileLimit
                                                : kBitmapHeaderAllowance + kSide * kSide;
  QByteArray bytes = GoodContent(kind);
  bytes.append(QByteArray(limit + 1 - bytes.size() + 1, '\n'));
  return bytes;
}

}  // namespace

class StationFilesTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    qInstallMessageHandler(&ToStandardError);
    QVERIFY(sodium_init() >= 0);
  }

  // --- The station file table --------------------------------------------

  void hostileFiles_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("form");
    for (Kind kind : {Kind::Config, Kind::Password, Kind::DroppedBitmap, Kind::SavedBitmap}) {
      for (Form form : {Form::LinkToFile, Form::DanglingLink, Form::Fifo, Form::LinkToDevZero, Form::Folder,
                        Form::Unreadable, Form::Oversized}) {
        QTest::addRow("%s, %s", KindName(kind), FormName(form)) << int(kind) << int(form);
      }
    }
  }
  // Reading never follows the link, never waits, never grows without bound,
  // and leaves what is there as it is, saying why. Saving never writes
  // through a link and replaces nothing but a regular file, saying why too.
  void hostileFiles() {
    QFETCH(int, kind);
    QFETCH(int, form);
    const auto k = static_cast<Kind>(kind);
    const auto f = static_cast<Form>(form);
    QTemporaryDir home;
    QTemporaryDir outside;
    const QString folder = home.path();
    const QString path = QDir(folder).filePath(FileNameOf(k));
    const QByteArray native = QFile::encodeName(path);
    // A copy of the system's user list: what a save must never overwrite.
    const QString victim = QDir(outside.path()).filePath(QStringLiteral("passwd"));
    const QByteArray victimBytes("root:x:0:0:root:/root:/bin/bash\nalice:x:1000:1000::/home/alice:/bin/sh\n");
    WriteBytes(victim, victimBytes);
    const QString absent = QDir(outside.path()).filePath(QStringLiteral("absent"));

    const bool asNobody = f == Form::Unreadable;
    switch (f) {
      case Form::LinkToFile: QCOMPARE(::symlink(QFile::encodeName(victim).constData(), native.constData()), 0); break;
      case Form::DanglingLink: QCOMPARE(::symlink(QFile::encodeName(absent).constData(), native.constData()), 0); break;
      case Form::Fifo: QCOMPARE(::mkfifo(native.constData(), 0666), 0); break;
      case Form::LinkToDevZero: QCOMPARE(::symlink("/dev/zero", native.constData()), 0); break;
      case Form::Folder: QCOMPARE(::mkdir(native.constData(), 0755), 0); break;
      case Form::Unreadable:
        WriteBytes(path, GoodContent(k));
        QCOMPARE(::chmod(native.constData(), 0200), 0);
        if (::geteuid() == 0) {  // the operation runs as "nobody", who owns the file and the folder
          QCOMPARE(::chown(native.constData(), kNobody, kNobody), 0);
          QCOMPARE(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody), 0);
        }
        break;
      case Form::Oversized: WriteBytes(path, OversizedContent(k)); break;
    }
    const QString before = Snapshot(path);
    const auto nothingLost = [&](const char* step) {
      QVERIFY2(Snapshot(path) == before, step);
      QVERIFY2(Contents(victim) == victimBytes, step);
      QVERIFY2(Snapshot(absent) == QStringLiteral("absent"), step);
    };
    const auto noTemporaryLeft = [&] {
      for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System))
        QVERIFY2(!name.contains(QLatin1String(kTemporaryFileMarker)), qPrintable(name));
    };
    const auto saysWhy = [&](const ChildRun& run) {
      const QString said = QString::fromUtf8(run.said);
      QVERIFY2(said.contains(QLatin1String(ReasonFor(f))), qPrintable(said));
      QVERIFY2(said.contains(FileNameOf(k)), qPrintable(said));
    };

    // Reading: what the tool does at start-up, on ENTER, with a dropped file.
    // The child's result: 0 refused as it should be; 1 read; 2 the start-up
    // did not fall back to the defaults; 3 the image buffer was written.
    if (k != Kind::SavedBitmap) {
      const ChildRun read = InChild(
          [&]() -> int {
            switch (k) {
              case Kind::Config: {
                ConfigRecord record;
                if (LoadConfigOrWriteDefaults(record, S(folder)) != 0) return 1;
                return record == StartUpDefaults() ? 0 : 2;
              }
              case Kind::Password: return PasswordStore(S(folder)).Verify("mosk_vault") ? 1 : 0;
              case Kind::DroppedBitmap: {
                QByteArray buffer(kSide * kSide, 'Z');
                if (ReadBmpPixels(S(path), reinterpret_cast<unsigned char*>(buffer.data()), kSide, kSide) == 0)
                  return 1;
                return buffer == QByteArray(kSide * kSide, 'Z') ? 0 : 3;
              }
              case Kind::SavedBitmap: break;
            }
            return 9;
          },
          asNobody);
      QVERIFY2(read.ended, "the read hangs");
      QCOMPARE(read.code, 0);
      saysWhy(read);
      if (k == Kind::Config) QVERIFY(read.said.contains("the default settings are used for this run"));
      nothingLost("read");
      noTemporaryLeft();
    }

    // Saving: the settings after the settings dialog, --set-password, Save
    // Image. A regular file (even one the tool could not read, or too large)
    // is replaced; anything else is refused and left as it is.
    if (k != Kind::DroppedBitmap) {
      const bool replaces = f == Form::Unreadable || f == Form::Oversized;
      ConfigRecord saved = OperatorSettings();
      saved.UI_LANGUAGE = 1;
      const ChildRun save = InChild(
          [&]() -> int {
            switch (k) {
              case Kind::Config: return SaveStationConfig(saved, S(folder)) ? 1 : 0;
              case Kind::Password: {
                std::string why;
                const bool set = PasswordStore(S(folder)).Set("n3w secret", &why);
                if (!set) std::fprintf(stderr, "the password was not set: %s\n", why.c_str());
                return set ? 1 : 0;
              }
              case Kind::SavedBitmap: {
                const QByteArray pixels = Image();
                return SaveBitmap(reinterpret_cast<const unsigned char*>(pixels.constData()), kSide, kSide, S(path))
                           ? 1
                           : 0;
              }
              case Kind::DroppedBitmap: break;
            }
            return 9;
          },
          asNobody);
      QVERIFY2(save.ended, "the save hangs");
      QCOMPARE(save.code, replaces ? 1 : 0);
      if (replaces) {
        QCOMPARE(QFileInfo(path).isSymLink(), false);
        switch (k) {
          case Kind::Config: {
            ConfigRecord back;
            QCOMPARE(CConfigUtility::LoadConfig(&back, ConfigFileName(), S(folder), CONFIG_SCRAMBLE_WORD), 1);
            QCOMPARE(back, saved);
            break;
          }
          case Kind::Password:
            QCOMPARE(ModeOf(path), 0600);
            QCOMPARE(HashCost(path), QStringLiteral("m=65536,t=2,p=1"));
            break;
          case Kind::SavedBitmap: {
            QByteArray back(kSide * kSide, '\0');
            QCOMPARE(ReadBmpPixels(S(path), reinterpret_cast<unsigned char*>(back.data()), kSide, kSide), 0);
            QCOMPARE(back, Image());
            break;
          }
          case Kind::DroppedBitmap: break;
        }
      } else {
        saysWhy(save);
        nothingLost("save");
      }
      QCOMPARE(Contents(victim), victimBytes);
      noTemporaryLeft();
    }
  }

  // --- Temporary files of saves that were cut short ------------------------

  // A save killed in the middle leaves its temporary file; the next start
  // removes it, and only it: not a save still running, not a link of that
  // name (nor what it points to), nothing of another name.
  void aKilledSavesTemporaryFileGoesAtTheNextStart() {
    QTemporaryDir home;
    QTemporaryDir outside;
    const QDir folder(home.path());
    const QString victim = QDir(outside.path()).filePath(QStringLiteral("precious"));
    WriteBytes(victim, "precious");
    const QStringList left = {"Config.dat.station-tmp.AbC123", "Password.hash.station-tmp.Zz9xY8",
                              "20261216_101010.bmp.station-tmp.000000"};
    const QStringList others = {
        "Config.dat.backup1",           "Config.dat.station-tmp.AbC12", "Config.dat.station-tmp.AbC12!",
        "notes.station-tmp.ABCDEF.txt", ".station-tmp.ABCDEF",          "Config.dat"};
    for (const QString& name : left + others) WriteBytes(folder.filePath(name), "x");
    QCOMPARE(::symlink(QFile::encodeName(victim).constData(),
                       QFile::encodeName(folder.filePath(QStringLiteral("Config.dat.station-tmp.Link01"))).constData()),
             0);
    QVERIFY(folder.mkdir(QStringLiteral("Config.dat.station-tmp.Dir001")));
    QCOMPARE(
        ::mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("Config.dat.station-tmp.Fifo01"))).constData(), 0600),
        0);

    // A save under way in another process: its temporary file is locked.
    const QString live = folder.filePath(QStringLiteral("Config.dat.station-tmp.Live01"));
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t saver = ::fork();
    if (saver == 0) {
      const int fd = ::open(QFile::encodeName(live).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "L", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char signal = 0;
    QCOMPARE(::read(ready[0], &signal, 1), ssize_t{1});
    ::close(ready[0]);

    ConfigRecord record;
    QCOMPARE(LoadConfigOrWriteDefaults(record, S(folder.path())), 1);  // a start
    QStringList expected = others + QStringList{"Config.dat.station-tmp.Link01", "Config.dat.station-tmp.Dir001",
                                                "Config.dat.station-tmp.Fifo01", "Config.dat.station-tmp.Live01"};
    expected.sort();
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             expected);
    QCOMPARE(Contents(victim), QByteArray("precious"));

    // The saver is killed: its file is left behind, and the next start removes it.
    ::kill(saver, SIGKILL);
    int status = 0;
    QCOMPARE(::waitpid(saver, &status, 0), saver);
    QVERIFY(QFileInfo::exists(live));
    QCOMPARE(LoadConfigOrWriteDefaults(record, S(folder.path())), 1);
    expected.removeOne(QStringLiteral("Config.dat.station-tmp.Live01"));
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             expected);
  }

  // --- The password file's permissions and parameters ----------------------

  // Readable by others, or a hash far cheaper than the tool's own: still
  // accepted, with a warning each time; the next --set-password writes an
  // owner-only file with the tool's own parameters, and the warnings end.
  void aWeakPasswordFileIsAcceptedWithAWarning_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<qulonglong>("passes");
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<QStringList>("warnings");
    const QString others = QStringLiteral("others than its owner (mode 0644)");
    const QString weaker = QStringLiteral("weaker parameters (1 pass over 8 KiB)");
    QTest::newRow("mode 0644") << 0644 << qulonglong(crypto_pwhash_OPSLIMIT_INTERACTIVE)
                               << qulonglong(crypto_pwhash_MEMLIMIT_INTERACTIVE) << QStringList{others};
    QTest::newRow("1 pass, 8 KiB") << 0600 << qulonglong(1) << qulonglong(8192) << QStringList{weaker};
    QTest::newRow("both") << 0644 << qulonglong(1) << qulonglong(8192) << QStringList{others, weaker};
  }
  void aWeakPasswordFileIsAcceptedWithAWarning() {
    QFETCH(int, mode);
    QFETCH(qulonglong, passes);
    QFETCH(qulonglong, bytes);
    QFETCH(QStringList, warnings);
    QTemporaryDir home;
    const PasswordStore store(S(home.path()));
    WriteBytes(Q(store.FilePath()), HashLine("old secret", passes, bytes));
    QCOMPARE(::chmod(QFile::encodeName(Q(store.FilePath())).constData(), static_cast<mode_t>(mode)), 0);

    const ChildRun check = InChild([&] { return store.Verify("old secret") && !store.Verify("other") ? 1 : 0; }, false);
    QVERIFY(check.ended);
    QCOMPARE(check.code, 1);
    const QString said = QString::fromUtf8(check.said);
    for (const QString& warning : warnings) {
      QVERIFY2(said.contains(warning), qPrintable(said));
      QCOMPARE(said.count(warning), 2);  // once for each ENTER
    }
    QVERIFY(said.contains(Q(store.FilePath())));

    QVERIFY(store.Set("new secret", nullptr));
    QCOMPARE(ModeOf(Q(store.FilePath())), 0600);
    QCOMPARE(HashCost(Q(store.FilePath())), QStringLiteral("m=65536,t=2,p=1"));
    const ChildRun after = InChild([&] { return store.Verify("new secret") ? 1 : 0; }, false);
    QCOMPARE(after.code, 1);
    QCOMPARE(after.said, QByteArray());
  }

  // A hash asking for more work than any check should take (the prompt runs
  // on the window's thread) is refused at once, saying why.
  void aPasswordFileBeyondTheToolsLimitsIsRefused_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::newRow("a million passes") << QByteArray(",t=1,") << QByteArray(",t=1000000,");
    QTest::newRow("4 GiB") << QByteArray("m=8,") << QByteArray("m=4194304,");
  }
  void aPasswordFileBeyondTheToolsLimitsIsRefused() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QTemporaryDir home;
    const PasswordStore store(S(home.path()));
    QByteArray hash = HashLine("old secret", 1, 8192);
    QVERIFY(hash.contains(from));
    WriteBytes(Q(store.FilePath()), hash.replace(from, to));
    QCOMPARE(::chmod(QFile::encodeName(Q(store.FilePath())).constData(), 0600), 0);
    const ChildRun check = InChild([&] { return store.Verify("old secret") ? 1 : 0; }, false);
    QVERIFY2(check.ended, "the check hangs");
    QCOMPARE(check.code, 0);
    QVERIFY2(check.said.contains("beyond what the tool checks"), check.said.constData());
  }
};

QTEST_GUILESS_MAIN(StationFilesTest)
#include "test_station_files.moc"
