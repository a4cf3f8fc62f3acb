#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "file_attributes.h"
#include "temp_dir.h"
#include "transport/diagnostic_log.h"

namespace dactyl::link {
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
  write_size(dir_.path() / "notes.txt", 10, now + std::chrono::hours(1));      // newer, small
  write_size(dir_.path() / "SmartCard_Log[x].txt", 10, now + std::chrono::hours(2));  // not one of ours
  AppendLogLine("line");
  EXPECT_TRUE(read(file(2)).ends_with("line\r\n"));
  EXPECT_EQ(read(dir_.path() / "notes.txt"), std::string(10, 'x'));
  EXPECT_EQ(read(dir_.path() / "SmartCard_Log[x].txt"), std::string(10, 'x'));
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

}  // namespace
}  // namespace dactyl::link
