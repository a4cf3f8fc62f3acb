// The dactyl-sim program: serve, the control subcommands, and the state file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "protocol/dlr_wire.h"
#include "simulator/card/state_file.h"
#include "simulator/server/socket_io.h"
#include "simulator/server/virtual_reader.h"
#include "temp_dir.h"

extern char** environ;

namespace dactyl::sim {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Program : public ::testing::Test {
 protected:
  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
  }

  pid_t spawn(std::vector<std::string> args, const fs::path& output) {
    args.insert(args.begin(), DACTYL_SIM_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // Runs to the end; the exit status, with stdout and stderr in *output.
  int run(std::vector<std::string> args, std::string* output = nullptr) {
    args.push_back("--dir");
    args.push_back(readers_.path().string());
    const auto file = work_.path() / "run.txt";
    const pid_t pid = spawn(args, file);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output) *output = read_file(file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void serve(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{
        "serve", "--dir", readers_.path().string(), "--state", state_.string(), "--capture-ms", "0", "--match-ms", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = spawn(args, work_.path() / "serve.txt");
    ASSERT_TRUE(wait_for([&] { return fs::exists(control_endpoint(readers_.path(), kDefaultReaderName)); }));
    ASSERT_TRUE(wait_for([&] { return fs::exists(entry()); }));
  }
  int wait_server() {
    int status = 0;
    ::waitpid(server_, &status, 0);
    server_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  template <typename Condition>
  static bool wait_for(Condition condition) {
    for (int i = 0; i < 3000; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  fs::path entry() const { return readers_.path() / kDefaultReaderName; }
  // The served reader's answer to `status`.
  std::string status() {
    std::string out;
    EXPECT_EQ(run({"status"}, &out), 0) << out;
    return out;
  }
  // The card the state file holds.
  StoredState stored_card() {
    auto loaded = load_state_file(state_);
    EXPECT_EQ(loaded.outcome, LoadedState::Outcome::Loaded) << loaded.error;
    return loaded.state;
  }

  test::TempDir readers_;
  test::TempDir work_;
  fs::path state_ = work_.path() / "card.state";
  pid_t server_ = -1;
};

TEST_F(Program, ServesAndObeysTheControlSubcommands) {
  serve();
  std::string out;
  EXPECT_EQ(run({"press", "5"}, &out), 0);
  EXPECT_EQ(out, "ok finger 5 press 0 on the sensor\n");
  EXPECT_THAT(status(), HasSubstr("; finger 5; auto off;"));
  EXPECT_EQ(run({"press", "--fake"}, &out), 0);
  EXPECT_THAT(status(), HasSubstr("; finger fake;"));
  EXPECT_EQ(run({"press", "5", "--auto"}, &out), 0);
  EXPECT_EQ(out, "ok auto-press finger 5\n");
  EXPECT_THAT(status(), HasSubstr("; auto 5;"));
  EXPECT_EQ(run({"lift", "--auto"}, &out), 0);
  EXPECT_THAT(status(), HasSubstr("; finger lifted; auto off;"));
  EXPECT_EQ(run({"fault", "status", "0x34", "2", "--stage", "0", "--count", "3"}, &out), 0);
  EXPECT_EQ(out, "ok fault: status 2 for 0x34 stage 0 x3\n");
  EXPECT_EQ(run({"fault", "busy", "0x11", "500"}, &out), 0);
  EXPECT_EQ(run({"fault", "cut", "0x4F", "--stage", "1", "--count", "2"}, &out), 0);
  EXPECT_EQ(out, "ok fault: reply cut off for 0x4F stage 1 x2\n");
  EXPECT_EQ(run({"fault", "unplug", "0x35"}, &out), 0);
  EXPECT_EQ(out, "ok fault: unplugged at 0x35\n");
  EXPECT_EQ(run({"fault", "status", "0x134", "2"}, &out), 1);
  EXPECT_EQ(out, "error: command code '0x134' is not a byte\n");
  EXPECT_THAT(status(), EndsWith("; faults 4\n"));  // the refused one is not among them
  EXPECT_EQ(run({"fault", "clear"}, &out), 0);
  EXPECT_THAT(status(), AllOf(StartsWith("ok plugged; templates 0 0 0 0 0"), EndsWith("; faults 0\n")));

  EXPECT_EQ(run({"unplug"}), 0);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_THAT(status(), StartsWith("ok unplugged;"));
  EXPECT_EQ(run({"plug"}), 0);
  EXPECT_TRUE(fs::exists(entry()));
  EXPECT_THAT(status(), StartsWith("ok plugged;"));

  EXPECT_EQ(run({"stop"}), 0);
  EXPECT_EQ(wait_server(), 0);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(stored_card(), StoredState{});  // nothing was enrolled: a fresh card
}

TEST_F(Program, ACorruptStateFileStopsTheStartUntilReplacementIsAsked) {
  std::ofstream(state_) << "scribbles";
  const pid_t refused =
      spawn({"serve", "--dir", readers_.path().string(), "--state", state_.string()}, work_.path() / "refused.txt");
  int status = 0;
  ::waitpid(refused, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  const auto refusal = read_file(work_.path() / "refused.txt");
  EXPECT_NE(refusal.find("corrupt"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("--replace-corrupt-state"), std::string::npos) << refusal;
  EXPECT_EQ(read_file(state_), "scribbles");

  serve({"--replace-corrupt-state"});
  EXPECT_EQ(read_file(fs::path(state_.string() + ".corrupt")), "scribbles");
  EXPECT_EQ(stored_card(), StoredState{});  // written at the start: a fresh card
  EXPECT_EQ(run({"stop"}), 0);
  EXPECT_EQ(wait_server(), 0);
}

// The firmware version text the reader on `fd` reports (empty when it does not answer).
std::string firmware_text(int fd) {
  protocol::dlr::RequestHeader query;
  query.command = {0xE0, 0x32, 0x00, 0x80};  // the firmware version: its echo, then 128 bytes of text
  query.direction = 1;
  query.length = 129;
  query.timeout_seconds = 3;
  const auto raw = query.encode();
  std::array<std::uint8_t, protocol::dlr::kReplyHeaderSize> reply{};
  if (!net::write_all(fd, raw.data(), raw.size()) || !net::read_exact(fd, reply.data(), reply.size())) return {};
  const auto header = protocol::dlr::ReplyHeader::decode(reply.data());
  if (!header || !header->carried_out) return {};
  std::string text(header->length, '\0');
  if (text.empty() || !net::read_exact(fd, reinterpret_cast<std::uint8_t*>(text.data()), text.size())) return {};
  text.erase(0, 1);  // the command's echo
  return text.substr(0, text.find('\0'));
}

TEST_F(Program, TemplatesPerFingerPresentsTheFirmwareBuildThatKeepsThem) {
  std::string out;
  EXPECT_EQ(run({"serve", "--templates-per-finger", "12"}, &out), 2);
  EXPECT_NE(out.find("--templates-per-finger"), std::string::npos) << out;
  EXPECT_EQ(run({"serve", "--templates-per-finger", "16", "--firmware", "DactylFW-KS-V1.00"}, &out), 2);
  EXPECT_NE(out.find("--firmware excludes --templates-per-finger"), std::string::npos) << out;

  serve({"--templates-per-finger", "16"});
  auto fd = net::connect_unix(entry().string(), nullptr);
  ASSERT_TRUE(fd);
  EXPECT_EQ(firmware_text(fd.get()), "DactylFW-KS-V1.00-56SH");  // "56SH": sixteen a finger
  fd.reset();
  EXPECT_EQ(run({"stop"}), 0);
  EXPECT_EQ(wait_server(), 0);
}

// One sensor-size query on `fd`; true when the reader carried it out within `patience`.
bool answers_a_query(int fd, std::chrono::seconds patience = std::chrono::seconds(30)) {
  protocol::dlr::RequestHeader query;
  query.command = {0xE0, 0x34};  // the sensor size
  query.direction = 1;
  query.length = 8;
  query.timeout_seconds = 3;
  const auto raw = query.encode();
  timeval limit{static_cast<time_t>(patience.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::array<std::uint8_t, protocol::dlr::kReplyHeaderSize> reply{};
  std::array<std::uint8_t, 8> status{};
  if (!net::write_all(fd, raw.data(), raw.size()) || !net::read_exact(fd, reply.data(), reply.size())) return false;
  const auto header = protocol::dlr::ReplyHeader::decode(reply.data());
  return header && header->carried_out && header->length == 8 && net::read_exact(fd, status.data(), status.size());
}

// Whether the server hangs up on `fd` within 30 s (else the connection is still open).
bool hangs_up(int fd) {
  timeval patience{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::uint8_t byte = 0;
  return ::recv(fd, &byte, 1, 0) == 0;
}

// The lowest descriptor number `pid` has not opened (one its acceptors hold
// while they wait is not listed, and may be it).
rlim_t lowest_free_descriptor(pid_t pid) {
  std::set<rlim_t> open;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    open.insert(std::stoul(entry.path().filename().string()));
  rlim_t lowest = 0;
  while (open.count(lowest)) ++lowest;
  return lowest;
}

// The server's descriptor limit, set for a stretch of a test and restored
// before the server stops (its leak check needs descriptors at exit).
class DescriptorLimit {
 public:
  DescriptorLimit(pid_t pid, rlim_t limit) : pid_(pid) {
    EXPECT_EQ(::prlimit(pid_, RLIMIT_NOFILE, nullptr, &before_), 0);
    rlimit lowered = before_;
    lowered.rlim_cur = limit;
    EXPECT_EQ(::prlimit(pid_, RLIMIT_NOFILE, &lowered, nullptr), 0);
  }
  ~DescriptorLimit() { restore(); }
  void restore() {
    if (restored_) return;
    restored_ = true;
    EXPECT_EQ(::prlimit(pid_, RLIMIT_NOFILE, &before_, nullptr), 0);
  }

 private:
  pid_t pid_;
  rlimit before_{};
  bool restored_ = false;
};

TEST_F(Program, KeepsServingAfterAcceptRanOutOfDescriptors) {
  // One place, and a connection gives it up as soon as it waits for its next request.
  serve({"--max-connections", "1", "--idle-limit-ms", "0"});
  auto held = net::connect_unix(entry().string(), nullptr);
  ASSERT_TRUE(held && answers_a_query(held.get()));

  // No descriptor beyond the standard three. The accept already waiting
  // holds its descriptor and takes one more connection, for which the idle
  // one makes room; the next accept fails with EMFILE.
  DescriptorLimit none(server_, 3);
  auto taken = net::connect_unix(entry().string(), nullptr);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(hangs_up(held.get()));
  const auto log = work_.path() / "serve.txt";
  ASSERT_TRUE(wait_for([&] { return read_file(log).find("cannot accept a connection") != std::string::npos; }))
      << read_file(log);

  none.restore();
  // The acceptor tries again; the connection taken meanwhile has said nothing and makes room.
  auto fresh = net::connect_unix(entry().string(), nullptr);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(answers_a_query(fresh.get())) << read_file(log);
  EXPECT_TRUE(hangs_up(taken.get()));
  EXPECT_NE(read_file(log).find("accepting connections again"), std::string::npos) << read_file(log);
  EXPECT_EQ(run({"stop"}), 0);
  EXPECT_EQ(wait_server(), 0);
}

TEST_F(Program, AnswersAgainOnceTheClientsThatUsedItsDescriptorsClose) {
  serve();  // idle connections keep their places
  auto first = net::connect_unix(entry().string(), nullptr);
  ASSERT_TRUE(first && answers_a_query(first.get()));

  // Room for three more connections; eight come, so accept fails while they are open.
  DescriptorLimit low(server_, lowest_free_descriptor(server_) + 3);
  std::vector<UniqueFd> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(net::connect_unix(entry().string(), nullptr));
    ASSERT_TRUE(clients.back());
  }
  const auto log = work_.path() / "serve.txt";
  ASSERT_TRUE(wait_for([&] { return read_file(log).find("cannot accept a connection") != std::string::npos; }))
      << read_file(log);

  // They all go away; with the limit as low as before, the next client is answered.
  clients.clear();
  first.reset();
  auto fresh = net::connect_unix(entry().string(), nullptr);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(answers_a_query(fresh.get())) << read_file(log);
  EXPECT_NE(read_file(log).find("accepting connections again"), std::string::npos) << read_file(log);
  low.restore();
  EXPECT_EQ(run({"stop"}), 0);
  EXPECT_EQ(wait_server(), 0);
}

TEST_F(Program, IdleClientsHoldingEveryDescriptorMakeRoom) {
  serve({"--idle-limit-ms", "0"});
  auto first = net::connect_unix(entry().string(), nullptr);
  ASSERT_TRUE(first && answers_a_query(first.get()));

  // Room for a few connections at most (below the cap of 32). Clients come
  // one after the other, each asks once and then stays open without a word:
  // once the descriptors are used up, each new one takes the place of the
  // connection idle longest, the first one first.
  DescriptorLimit low(server_, lowest_free_descriptor(server_) + 3);
  const auto log = work_.path() / "serve.txt";
  std::vector<UniqueFd> idle;
  for (int i = 0; i < 12; ++i) {
    idle.push_back(net::connect_unix(entry().string(), nullptr));
    ASSERT_TRUE(idle.back() && answers_a_query(idle.back().get())) << i << "\n" << read_file(log);
  }
  EXPECT_NE(read_file(log).find("cannot accept a connection"), std::string::npos) << read_file(log);
  EXPECT_NE(read_file(log).find("to make room for a new one"), std::string::npos) << read_file(log);
  EXPECT_TRUE(hangs_up(first.get()));
  low.restore();
  EXPECT_EQ(run({"stop"}), 0);
  EXPECT_EQ(wait_server(), 0);
}

TEST_F(Program, ControlWithoutAReaderSaysSo) {
  std::string out;
  EXPECT_EQ(run({"lift"}, &out), 2);
  EXPECT_NE(out.find("no reader with a control channel"), std::string::npos) << out;
  EXPECT_EQ(run({"press"}, &out), 2);  // neither a finger nor --fake
  EXPECT_NE(out.find("press needs a FINGER or --fake"), std::string::npos) << out;
  EXPECT_EQ(run({"press", "many"}, &out), 2);  // options the program cannot read
  EXPECT_EQ(run({"press", "--help"}, &out), 0);
}

}  // namespace
}  // namespace dactyl::sim
