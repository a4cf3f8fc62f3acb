/*
 * Tests OS helpers: the executable's path, a local time stamp, UTF-8 environment lookup,
 * conversion of log lines to the ANSI code page, file attribute checks, and where the log folder
 * goes by default or from DACTYLLINK_LOG_DIR. Each log test calls reset_log_for_testing before
 * InitLogFolder and again at its end, so the log state of one test does not reach the next. The
 * last test also reaches a scripted reader through DACTYLLINK_VIRTUAL_READERS in a non-ASCII
 * folder and runs one transaction.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "connection/current_reader.h"
#include "dactyllink/dactyllink.h"
#include "file_attributes.h"
#include "platform/os_services.h"
#include "scripted_device.h"
#include "temp_dir.h"
#include "transport/diagnostic_log.h"

namespace dactyl::link::platform {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Opened in binary mode so that the \r\n line endings are read as written.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OsServices, ExecutablePathNamesThisProgram) {
  auto exe = executable_path();
  ASSERT_TRUE(exe.has_value());
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_TRUE(exe->stem().string().starts_with("test_platform")) << exe->string();
  EXPECT_TRUE(fs::exists(*exe));
}

TEST(OsServices, LocalTimeIsNowWithMilliseconds) {
  const std::time_t before = std::time(nullptr);
  const LocalTime t = local_time_now();
  const std::time_t after = std::time(nullptr);
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0; tm_isdst -1 lets mktime decide on daylight
  // saving.
  parts.tm_year = t.year - 1900, parts.tm_mon = t.month - 1, parts.tm_mday = t.day;
  parts.tm_hour = t.hour, parts.tm_min = t.minute, parts.tm_sec = t.second, parts.tm_isdst = -1;
  const std::time_t stamped = std::mktime(&parts);
  // One second of slack on each side, because the stamp is cut to whole seconds.
  EXPECT_GE(stamped, before - 1);
  EXPECT_LE(stamped, after + 1);
  EXPECT_GE(t.millisecond, 0);
  EXPECT_LE(t.millisecond, 999);
}

TEST(OsServices, EnvironmentRoundTripsUtf8AndTellsUnsetFromEmpty) {
  const std::string value = "lecteurs-\xC3\xA9t\xC3\xA9";  // "lecteurs-été"
  {
    test::ScopedEnv env("DACTYL_TEST_VARIABLE", value);
    EXPECT_EQ(environment("DACTYL_TEST_VARIABLE"), value);
  }
  // Once the scope ends the variable is gone, and the lookup gives nullopt.
  EXPECT_EQ(environment("DACTYL_TEST_VARIABLE"), std::nullopt);
}

TEST(OsServices, AsciiLinesAreWrittenAsTheyAre) {
  EXPECT_EQ(to_ansi("20240101 10:00:00 000 => QuerySize : CODE_ERROR\r\n"),
            "20240101 10:00:00 000 => QuerySize : CODE_ERROR\r\n");
}

#ifdef _WIN32
TEST(OsServices, ConvertedLinesStayWithin256BytesAndKeepTheirEnding) {
  std::string text;
  // 300 three-byte UTF-8 characters make 900 bytes plus the ending; the converted line must be cut
  // to 256 bytes and still end in \r\n.
  for (int i = 0; i < 300; ++i) text += "\xE3\x81\x82";  // a character outside most code pages
  const std::string line = to_ansi(text + "\r\n");
  EXPECT_LE(line.size(), 256u);
  EXPECT_TRUE(line.ends_with("\r\n"));
}
#endif

TEST(OsServices, HiddenSystemAndTemporaryFilesAreRecognised) {
  test::TempDir dir;
  const fs::path plain = dir.path() / "plain.txt";
  std::ofstream(plain) << "x";
  EXPECT_FALSE(is_hidden_system_or_temporary(fs::directory_entry(plain)));
  const std::pair<const char*, test::FileAttribute> cases[] = {
      {".hidden", test::FileAttribute::Hidden},
      {"system.txt", test::FileAttribute::System},
      {"temporary.txt", test::FileAttribute::Temporary},
  };
  for (const auto& [name, attribute] : cases) {
    const fs::path file = dir.path() / name;
    std::ofstream(file) << "x";
    if (!test::set_file_attribute(file, attribute)) continue;  // not an attribute of this platform
    EXPECT_TRUE(is_hidden_system_or_temporary(fs::directory_entry(file))) << name;
  }
}

// Without a configured folder the log lives beside the host executable.
TEST(OsServices, LogFolderSitsBesideTheExecutable) {
  // Whether the folder existed is noted so that cleanup removes it only if this test created it.
  const fs::path folder = executable_path()->parent_path() / kLogFolderName;
  std::error_code error;
  const bool existed = fs::exists(folder, error);
  test::ScopedEnv configured("DACTYLLINK_LOG_DIR", "");
  // The ScopedEnv brings back any earlier value at the end; unsetting it leaves no configured
  // folder for this test.
  test::unset_env("DACTYLLINK_LOG_DIR");
  reset_log_for_testing();
  InitLogFolder();
  EXPECT_EQ(log_folder(), folder);
  AppendLogLine("beside the executable");
  bool found = false;
  for (const auto& entry : fs::directory_iterator(folder, error))
    found = found || read(entry.path()).find(" => beside the executable\r\n") != std::string::npos;
  EXPECT_TRUE(found);
  reset_log_for_testing();
  if (!existed) fs::remove_all(folder, error);
}

#if !defined(_WIN32)
// A program installed for every user (the tools in /usr/bin, a system Python
// running a script) logs into the user's state folder: a package's folders
// never collect logs, and a user who cannot write there still gets them.
TEST(OsServices, InstalledProgramsLogIntoTheUsersStateFolder) {
  test::ScopedEnv state("XDG_STATE_HOME", "/home/operator/.state");
  const struct {
    const char* executable;
    const char* folder;
  } cases[] = {
      {"/usr/bin/dactyl", "/home/operator/.state/DactylLink/SmartCard_Log"},
      {"/usr/local/bin/station", "/home/operator/.state/DactylLink/SmartCard_Log"},
      {"/opt/line/bin/bench", "/home/operator/.state/DactylLink/SmartCard_Log"},
      {"/bin/../usr/bin/python3", "/home/operator/.state/DactylLink/SmartCard_Log"},
      {"/usr2/tools/dactyl", "/usr2/tools/SmartCard_Log"},
      {"/home/operator/bench/dactyl", "/home/operator/bench/SmartCard_Log"},
  };
  // Programs under /usr/bin, /usr/local/bin or /opt, and /bin/../usr/bin/python3 once its .. is
  // resolved, log into XDG_STATE_HOME/DactylLink; /usr2 is not taken for /usr, and programs
  // outside those folders log beside themselves.
  for (const auto& c : cases) EXPECT_EQ(default_log_folder(c.executable), fs::path(c.folder)) << c.executable;

  // A relative XDG_STATE_HOME is ignored, and the folder falls back to HOME/.local/state.
  test::ScopedEnv relative("XDG_STATE_HOME", "not/absolute");
  test::ScopedEnv home("HOME", "/home/operator");
  EXPECT_EQ(default_log_folder("/usr/bin/dactyl"), fs::path("/home/operator/.local/state/DactylLink/SmartCard_Log"));
}
#endif

// Folders named in the environment are UTF-8 text; non-ASCII names reach the
// same folder on every platform.
TEST(OsServices, NonAsciiFoldersFromTheEnvironment) {
  test::TempDir dir;
  const fs::path readers_folder = dir.path() / fs::path(u8"lecteurs-\u00e9t\u00e9");
  const fs::path logs_folder = dir.path() / fs::path(u8"journal-\u00fc");
  fs::create_directory(readers_folder);
  // string() is UTF-8 here on every platform the library is built for.
  test::ScopedEnv readers("DACTYLLINK_VIRTUAL_READERS", readers_folder.string());
  test::ScopedEnv logs("DACTYLLINK_LOG_DIR", logs_folder.string());
  reset_log_for_testing();
  InitLogFolder();
  AppendLogLine("line");
  // The log folder did not exist beforehand, so the first line creates it as well as file 0.
  EXPECT_TRUE(fs::exists(logs_folder / "SmartCard_Log[0].txt"));
  reset_log_for_testing();

  test::ScriptedDevice device(readers_folder);
  // The reader is found by its vendor and product words in the non-ASCII readers folder.
  auto readers_found = EnumerateReaders(L"kest", L"finger_module");
  ASSERT_TRUE(readers_found.has_value());
  ASSERT_EQ(readers_found->size(), 1u);
  EXPECT_EQ(readers_found->front(), device.path());
  ASSERT_TRUE(OpenCurrentReader(device.path()));
  const unsigned char command[16] = {0xE0, 0x34};
  unsigned char reply[8] = {};
  EXPECT_EQ(RecvDataTransaction(command, reply, sizeof reply, 3), DL_CODE_OK);
  // The command block is 0xE0 0x34 followed by zeros, and the reply's first byte echoes 0x34.
  EXPECT_EQ(reply[0], 0x34);
  CloseCurrentReader();
}

}  // namespace
}  // namespace dactyl::link::platform
