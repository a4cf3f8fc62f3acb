#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "failing_allocation.h"
#include "file_attributes.h"
#include "temp_dir.h"
#include "protocol/commands.h"
#include "transport/diagnostic_log.h"
#include "transport/polled_exchange.h"

namespace dactyl::link {

using protocol::CMD_QUERY_SIZE, protocol::CommandBlock;

namespace {

namespace fs = std::filesystem;

class DiagnosticLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_log_for_testing();
    InitLogFolder();
  }
  void TearDown() override { reset_log_for_testing(); }

  fs::path file(int n) const { return dir_.path() / ("SmartCard_Log[" + std::to_string(n) + "].txt"); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write_size(const fs::path& p, std::size_t size, fs::file_time_type when) {
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
    fs::last_write_time(p, when);
  }

  test::TempDir dir_;
  test::ScopedEnv env_{"DACTYLLINK_LOG_DIR", dir_.path().string()};
};

TEST_F(DiagnosticLogTest, FirstLineCreatesFileZeroWithFixedWidthStamp) {
  AppendLogLine("QuerySize : CODE_ERROR");
  const std::string text = read(file(0));
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{8} \d{2}:\d{2}:\d{2} \d{3} => QuerySize : CODE_ERROR\r\n)")))
      << text;
}

TEST_F(DiagnosticLogTest, FullNewestFileRotatesToTheNextIndexAfresh) {
  const auto now = fs::file_time_type::clock::now();
  write_size(file(0), 500, now - std::chrono::hours(2));  // old contents of the file to reuse
  write_size(file(9), kLogRotateBytes, now - std::chrono::hours(1));
  AppendLogLine("line");
  EXPECT_EQ(fs::file_size(file(9)), kLogRotateBytes);
  EXPECT_TRUE(read(file(0)).ends_with(" => line\r\n"));
  EXPECT_LT(fs::file_size(file(0)), 40u);
}

TEST_F(DiagnosticLogTest, NewestFileJustUnderTheLimitTakesTheLine) {
  write_size(file(3), kLogRotateBytes - 1, fs::file_time_type::clock::now());
  AppendLogLine("line");
  EXPECT_GT(fs::file_size(file(3)), kLogRotateBytes);
  EXPECT_FALSE(fs::exists(file(4)));
}

TEST_F(DiagnosticLogTest, ForeignFilesInASharedFolderNeverTakeLines) {
  const auto now = fs::file_time_type::clock::now();
  write_size(file(2), 10, now);
  write_size(dir_.path() / "notes.txt", 10, now + std::chrono::hours(1));             // newer, small
  write_size(dir_.path() / "SmartCard_Log[x].txt", 10, now + std::chrono::hours(2));  // not one of ours
  AppendLogLine("line");
  EXPECT_TRUE(read(file(2)).ends_with("line\r\n"));
  EXPECT_EQ(read(dir_.path() / "notes.txt"), std::string(10, 'x'));
  EXPECT_EQ(read(dir_.path() / "SmartCard_Log[x].txt"), std::string(10, 'x'));
}

// A log name that is a second name of another file (a hard link) may be
// anyone's file: it takes no line.
TEST_F(DiagnosticLogTest, AHardLinkInPlaceOfALogFileTakesNoLine) {
  const auto precious = dir_.path() / "precious.txt";
  write_size(precious, 10, fs::file_time_type::clock::now());
  fs::create_hard_link(precious, file(0));
  AppendLogLine("line");
  EXPECT_EQ(read(precious), std::string(10, 'x'));
}

TEST_F(DiagnosticLogTest, HiddenFilesAndFoldersAreIgnored) {
  const auto later = fs::file_time_type::clock::now() + std::chrono::hours(1);
  write_size(dir_.path() / ".hidden", 10, later);
  test::set_file_attribute(dir_.path() / ".hidden", test::FileAttribute::Hidden);
  fs::create_directory(dir_.path() / "sub");
  AppendLogLine("line");
  EXPECT_EQ(fs::file_size(dir_.path() / ".hidden"), 10u);
  EXPECT_TRUE(fs::exists(file(0)));
}

TEST_F(DiagnosticLogTest, LinesBeforeTheFolderIsKnownAreDropped) {
  reset_log_for_testing();
  AppendLogLine("early");
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// The writers run where the library reports failures, running out of memory
// included: with every allocation of the thread refused they drop the line and
// return, and the next line is written as usual.
TEST_F(DiagnosticLogTest, WritersSurviveRefusedAllocations) {
  std::size_t refused = 0;
  {
    dactyl::test::FailingAllocations failing;
    log_failure("QuerySize", "CODE_ERROR");
    log_deadline("", CommandBlock(CMD_QUERY_SIZE, 0));
    AppendLogLine("dropped");
    refused = failing.refused();
  }
  EXPECT_GT(refused, 0u);  // the writers were refused, not just never asked
  log_failure("QuerySize", "CODE_ERROR");
  log_deadline("", CommandBlock(0x4B, 0));
  const std::string text = read(file(0));
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_TRUE(
      std::regex_match(text, std::regex(R"(\d{8} [0-9: ]+ => QuerySize : CODE_ERROR\r\n)"
                                        R"(\d{8} [0-9: ]+ => Command E0 4B : CODE_BUSY past the deadline\r\n)")))
      << text;
}

TEST_F(DiagnosticLogTest, LongTextIsCutToOneLine) {
  AppendLogLine(std::string(1000, 'a'));
  const std::string text = read(file(0));
  EXPECT_EQ(text.size(), kMaxLogLine);
  EXPECT_TRUE(text.ends_with("a\r\n"));
}

TEST_F(DiagnosticLogTest, ConcurrentLinesLandWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) AppendLogLine("concurrent line");
    });
  for (auto& t : threads) t.join();
  const std::string text = read(file(0));
  std::size_t lines = 0;
  for (std::size_t pos = 0; (pos = text.find(" => concurrent line\r\n", pos)) != std::string::npos; ++pos) ++lines;
  EXPECT_EQ(lines, 200u);
}

#ifndef _WIN32
// Appends one line on another thread; false when it has not returned within the
// guard (a FIFO opened for writing without a reader would wait for ever).
bool appends_without_hanging(const std::string& text) {
  auto done = std::make_shared<std::promise<void>>();
  auto returned = done->get_future();
  std::thread([done, text] {
    AppendLogLine(text);
    done->set_value();
  }).detach();
  return returned.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

// Entries of a log file's name that are no regular file: the line is dropped,
// nothing is written through them or created where they point, and the call returns.
TEST_F(DiagnosticLogTest, LogFilesThatAreNoRegularFileDropTheLine) {
  const test::TempDir outside;
  const fs::path target = outside.path() / "target.txt";
  const fs::path missing = outside.path() / "created-through-a-link.txt";
  struct Case {
    const char* name;
    std::function<void(const fs::path& entry)> make;
  };
  const Case cases[] = {
      {"link to a file", [&](const fs::path& entry) { fs::create_symlink(target, entry); }},
      {"dangling link", [&](const fs::path& entry) { fs::create_symlink(missing, entry); }},
      {"FIFO", [](const fs::path& entry) { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }},
      {"folder", [](const fs::path& entry) { fs::create_directory(entry); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(target, std::ios::binary) << "precious";
    fs::remove_all(file(0));
    c.make(file(0));
    ASSERT_TRUE(appends_without_hanging("QuerySize : CODE_ERROR"));
    EXPECT_EQ(read(target), "precious");
    EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file(0))));  // left as it was, not replaced
    fs::remove_all(file(0));
  }
}

TEST_F(DiagnosticLogTest, AFifoWithAReaderTakesNoLine) {
  ASSERT_EQ(::mkfifo(file(0).c_str(), 0600), 0);
  const int reader = ::open(file(0).c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(appends_without_hanging("line"));
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing was sent into it
  ::close(reader);
}

TEST_F(DiagnosticLogTest, LinksAreNeitherChosenNorEmptiedByTheRotation) {
  const test::TempDir outside;
  const fs::path target = outside.path() / "target.txt";
  const auto now = fs::file_time_type::clock::now();
  write_size(target, 10, now + std::chrono::hours(1));  // newer and small: would take the line through the link
  fs::create_symlink(target, file(3));
  write_size(file(2), 10, now);
  AppendLogLine("line");
  EXPECT_TRUE(read(file(2)).ends_with(" => line\r\n"));
  EXPECT_EQ(read(target), std::string(10, 'x'));

  // The file to start afresh is a link: neither it nor what it names is emptied, the line is dropped.
  write_size(file(2), kLogRotateBytes, now + std::chrono::hours(2));
  AppendLogLine("rotated");
  EXPECT_EQ(read(target), std::string(10, 'x'));
  EXPECT_TRUE(fs::is_symlink(file(3)));
  EXPECT_EQ(fs::file_size(file(2)), kLogRotateBytes);
}
#endif

}  // namespace
}  // namespace dactyl::link
