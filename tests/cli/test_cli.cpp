// The dactyl program end to end, against virtual readers.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "process.h"
#include "simulator/server/virtual_reader.h"
#include "temp_dir.h"

namespace dactyl::test {
namespace {

using nlohmann::json;

class CliTest : public ::testing::Test {
 protected:
  // dactyl with a virtual reader of its own; the card persists in this test's state file.
  RunResult dactyl(std::vector<std::string> args, std::uint32_t finger_id = 7) {
    std::vector<std::string> argv{DACTYL_CLI, "--virtual", "--finger-id", std::to_string(finger_id),
                                  "--virtual-state", (dir_.path() / "card.state").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env());
  }
  std::vector<std::string> env() const {
    return {"DACTYLLINK_LOG_DIR=" + (dir_.path() / "log").string(),
            "DACTYLLINK_VIRTUAL_READERS=" + (dir_.path() / "readers").string()};
  }
  // The JSON lines of an output, in order.
  static std::vector<json> lines(const std::string& output) {
    std::vector<json> parsed;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) parsed.push_back(json::parse(line));
    return parsed;
  }

  TempDir dir_;
};

TEST_F(CliTest, EnrollIdentifyVerifyCaptureDeleteCycle) {
  auto enrolled = dactyl({"--json", "enroll", "2", "--steps", "3"});
  ASSERT_EQ(enrolled.exit_code, 0) << enrolled.output;
  auto events = lines(enrolled.output);
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0], (json{{"event", "press_finger"}, {"step", 1}, {"steps", 3}}));
  EXPECT_EQ(events[1], (json{{"event", "lift_finger"}, {"step", 1}, {"steps", 3}}));
  EXPECT_EQ(events.back(), (json{{"event", "enrolled"}, {"finger", 2}, {"steps", 3}}));

  auto identified = dactyl({"--json", "identify"});
  EXPECT_EQ(identified.exit_code, 0) << identified.output;
  EXPECT_EQ(lines(identified.output).back(), (json{{"match", true}, {"finger", 2}}));

  auto stranger = dactyl({"--json", "identify"}, 8);
  EXPECT_EQ(stranger.exit_code, 1) << stranger.output;
  EXPECT_EQ(lines(stranger.output).back(), (json{{"match", false}, {"finger", nullptr}}));

  auto verified = dactyl({"verify", "2"});
  EXPECT_EQ(verified.exit_code, 0) << verified.output;
  EXPECT_NE(verified.output.find("match: the finger is finger 2"), std::string::npos);
  EXPECT_EQ(dactyl({"verify", "2"}, 8).exit_code, 1);

  const auto png = (dir_.path() / "press.png").string();
  auto captured = dactyl({"--json", "capture", "--out", png});
  ASSERT_EQ(captured.exit_code, 0) << captured.output;
  auto info = lines(captured.output).back();
  EXPECT_EQ(info["file"], png);
  EXPECT_EQ(info["raw"], false);
  std::ifstream file(png, std::ios::binary);
  char magic[4] = {};
  file.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");

  auto deleted = dactyl({"--json", "delete", "2"});
  EXPECT_EQ(deleted.exit_code, 0);
  EXPECT_EQ(lines(deleted.output).back(), (json{{"deleted", 2}}));
  auto card = lines(dactyl({"--json", "info"}).output).back();
  EXPECT_EQ(card["templates"], (json{0, 0, 0, 0, 0}));
  EXPECT_EQ(card["firmware"].get<std::string>().substr(9, 2), "KS");
}

TEST_F(CliTest, ExitCodesForUsageAndMissingReaders) {
  EXPECT_EQ(run({DACTYL_CLI, "enroll", "6"}, env()).exit_code, 2);
  EXPECT_EQ(run({DACTYL_CLI, "frobnicate"}, env()).exit_code, 2);
  EXPECT_EQ(run({DACTYL_CLI, "capture", "--out", "x.jpg", "--virtual"}, env()).exit_code, 2);
  auto none = run({DACTYL_CLI, "--json", "identify"}, env());
  EXPECT_EQ(none.exit_code, 3);
  auto error = lines(none.output).back();
  EXPECT_EQ(error["exit_code"], 3);
  EXPECT_NE(error["error"].get<std::string>().find("no reader found"), std::string::npos);
  auto listed = lines(run({DACTYL_CLI, "--json", "readers"}, env()).output).back();
  EXPECT_EQ(listed, (json{{"readers", json::array()}}));
}

TEST_F(CliTest, InterruptDuringEnrollmentCancelsAndClearsTheSlot) {
  // A reader nobody presses: the enrollment waits for the finger until Ctrl-C.
  sim::VirtualReaderOptions options;
  options.folder = dir_.path() / "readers";
  std::filesystem::create_directories(options.folder);
  sim::VirtualReader reader(options);

  ChildProcess child({DACTYL_CLI, "enroll", "4"}, env());
  ASSERT_TRUE(child.wait_for_output("press your finger (step 1 of 3)"));
  reader.press(5);
  ASSERT_TRUE(child.wait_for_output("press your finger (step 2 of 3)"));
  reader.lift();
  child.signal(SIGINT);
  EXPECT_EQ(child.finish(), 1) << child.output();
  EXPECT_NE(child.output().find("enrollment cancelled; the slot was cleared"), std::string::npos) << child.output();

  auto card = run({DACTYL_CLI, "--json", "info"}, env());
  EXPECT_EQ(lines(card.output).back()["templates"], (json{0, 0, 0, 0, 0})) << card.output;
}

TEST_F(CliTest, SeveralReadersNeedAChoice) {
  sim::VirtualReaderOptions a, b;
  a.folder = b.folder = dir_.path() / "readers";
  std::filesystem::create_directories(a.folder);
  b.name = "usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#vr1";
  a.auto_finger = b.auto_finger = 3;
  sim::VirtualReader first(a), second(b);

  EXPECT_EQ(run({DACTYL_CLI, "info"}, env()).exit_code, 2);
  auto chosen = run({DACTYL_CLI, "--json", "--reader", (b.folder / b.name).string(), "enroll", "1", "--steps", "1"}, env());
  EXPECT_EQ(chosen.exit_code, 0) << chosen.output;
  EXPECT_EQ(second.card().stored().slots[0].size(), 1u);
  EXPECT_TRUE(first.card().stored().slots[0].empty());
}

}  // namespace
}  // namespace dactyl::test
