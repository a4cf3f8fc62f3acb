// dactyl against a reader that fails in the middle of a command: unplugged as
// a request arrives, hanging up halfway through a reply, answering for
// another command, silent, or busy for ever while the finger is awaited. The
// program ends with its documented exit code and a message that names what
// failed, and the card's state file keeps its enrolled fingers. These run on
// real time, so the faults chosen end fast (a silent reader only where the
// request's time-out is 3 s).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "cheap_prints.h"
#include "process.h"
#include "protocol/commands.h"
#include "simulator/card/state_file.h"
#include "simulator/server/virtual_reader.h"
#include "temp_dir.h"

namespace dactyl::test {
namespace {

using nlohmann::json;
using sim::Fault;

constexpr int kExitRefused = 1;       // the card failed or answered wrongly
constexpr int kExitNoReader = 3;      // ... or went away during the command
constexpr std::size_t kEnrolled = 2;  // templates of finger 2 before every row

class CliFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::VirtualReaderOptions options;
    options.folder = dir_.path() / "readers";
    std::filesystem::create_directories(options.folder);
    options.state_file = state_file();
    options.card.timing = {0, 0, 0};
    options.auto_finger = 3;
    options.source = std::make_shared<sim::test::CheapSource>();
    options.matcher = std::make_shared<sim::test::PixelMatcher>();
    options.report = [](const std::string&) {};
    reader_ = std::make_unique<sim::VirtualReader>(options);
  }

  std::filesystem::path state_file() const { return dir_.path() / "card.state"; }
  std::vector<std::string> env() const {
    return {"DACTYLLINK_LOG_DIR=" + (dir_.path() / "log").string(),
            "DACTYLLINK_VIRTUAL_READERS=" + (dir_.path() / "readers").string()};
  }
  std::vector<std::string> argv(const std::vector<std::string>& args) const {
    std::vector<std::string> all{DACTYL_CLI, "--json"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  static json last_line(const std::string& output) {
    std::istringstream in(output);
    json last;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) last = json::parse(line, nullptr, false);
    return last;
  }
  std::vector<std::size_t> templates() const {
    const auto file = sim::load_state_file(state_file());
    EXPECT_EQ(file.outcome, sim::LoadedState::Outcome::Loaded) << file.error;
    std::vector<std::size_t> counts;
    for (const auto& slot : file.state.slots) counts.push_back(slot.size());
    return counts;
  }

  TempDir dir_;
  std::unique_ptr<sim::VirtualReader> reader_;
};

TEST_F(CliFaults, AFailingReaderEndsTheCommandWithItsCodeAndKeepsTheCard) {
  ASSERT_EQ(run(argv({"enroll", "2", "--steps", std::to_string(kEnrolled)}), env()).exit_code, 0);
  const std::vector<std::size_t> enrolled{0, kEnrolled, 0, 0, 0};
  ASSERT_EQ(templates(), enrolled);

  const auto png = (dir_.path() / "press.png").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Fault fault;
    int exit_code;
    const char* says;
    bool interrupt = false;     // the wait for the finger never ends: the operator presses Ctrl-C
    bool may_have_run = false;  // the command ran before its answer was lost: finger 2 may be gone
  };
  const Case cases[] = {
      {"enroll: unplugged at the capture request",
       {"enroll", "4", "--steps", "1"},
       Fault::unplug(protocol::CMD_ENROLL_REQUEST),
       kExitNoReader,
       "the card did not start the enrollment step: the reader at"},
      {"enroll: the press's answer cut off",
       {"enroll", "4", "--steps", "1"},
       Fault::cut(protocol::CMD_CHECK_ENROLL_STATUS),
       kExitRefused,
       "the card could not take the press"},
      {"verify: wrong echo to the matching",
       {"verify", "2"},
       Fault::wrong_echo(protocol::CMD_CHECK_VERIFY_STATUS).on_stage(0),
       kExitRefused,
       "the card could not verify the finger"},
      {"verify: busy for ever waiting for the finger",
       {"verify", "2"},
       Fault::busy_for(protocol::CMD_VERIFY_REQUEST, 3'600'000).on_stage(1),
       kExitRefused,
       "cancelled",
       true},
      {"identify: unplugged at the start",
       {"identify"},
       Fault::unplug(protocol::CMD_IDENTIFY_REQUEST),
       kExitNoReader,
       "went away (unplugged, or its virtual reader stopped)"},
      {"identify: the verdict cut off",
       {"identify"},
       Fault::cut(protocol::CMD_CHECK_IDENTIFY_STATUS),
       kExitRefused,
       "the card could not identify the finger"},
      {"capture: the image cut off",
       {"capture", "--out", png},
       Fault::cut(protocol::CMD_GET_IDENTIFY_IMAGE).on_stage(1),
       kExitRefused,
       "the card did not send the image"},
      {"info: product information silent",
       {"info"},
       Fault::no_reply(protocol::CMD_PRODUCT_INFO),
       kExitRefused,
       "the reader did not report"},
      {"delete: unplugged at the request",
       {"delete", "2"},
       Fault::unplug(protocol::CMD_DELETE_FINGER),
       kExitNoReader,
       "the card could not delete finger 2: the reader at"},
      {"delete: the answer cut off",
       {"delete", "2"},
       Fault::cut(protocol::CMD_DELETE_FINGER),
       kExitRefused,
       "the card could not delete finger 2",
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reader_->inject(c.fault);
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child(argv(c.args), env());
    if (c.interrupt) {
      ASSERT_TRUE(child.wait_for_output("press_finger")) << child.output();
      child.signal(SIGINT);
    }
    const int exit_code = child.finish();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(exit_code, c.exit_code) << child.output();
    const json error = last_line(child.output());
    ASSERT_TRUE(error.is_object() && error.contains("error")) << child.output();
    EXPECT_EQ(error["exit_code"], c.exit_code);
    EXPECT_NE(error["error"].get<std::string>().find(c.says), std::string::npos) << child.output();

    reader_->clear_faults();
    if (!reader_->plugged()) reader_->plug();
    // A failed enrollment leaves its slot empty; the other fingers stay.
    const auto after = templates();
    EXPECT_TRUE(after == enrolled || (c.may_have_run && after == std::vector<std::size_t>(5, 0)))
        << ::testing::PrintToString(after) << "\n"
        << child.output();
  }
  EXPECT_FALSE(std::filesystem::exists(png));  // never half a picture
}

}  // namespace
}  // namespace dactyl::test
