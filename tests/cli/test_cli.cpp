// The dactyl program end to end, against virtual readers.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "cheap_prints.h"
#include "dactyllink/dactyllink.h"
#include "process.h"
#include "reply_proxy.h"
#include "simulator/server/socket_io.h"
#include "simulator/server/virtual_reader.h"
#include "temp_dir.h"
#include "protocol/commands.h"

namespace dactyl::test {
namespace {

using nlohmann::json;

// Each test gets a fresh TempDir; env() points the library's log and its virtual readers folder
// into it, so runs see only readers the test made.
class CliTest : public ::testing::Test {
 protected:
  // dactyl with a virtual reader of its own; the card persists in this test's state file.
  RunResult dactyl(std::vector<std::string> args, std::uint32_t finger_id = 7) {
    return run(virtual_argv(std::move(args), finger_id), env());
  }
  std::vector<std::string> virtual_argv(std::vector<std::string> args, std::uint32_t finger_id = 7,
                                        const std::string& state = "card.state") const {
    // --virtual-state keeps the card in the temp dir; the finger id picks what the virtual card
    // presses: the tests enroll with 7 and use 8 as a finger that was never enrolled.
    std::vector<std::string> argv{DACTYL_CLI,        "--virtual",
                                  "--finger-id",     std::to_string(finger_id),
                                  "--virtual-state", (dir_.path() / state).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  std::vector<std::string> env() const {
    // Tests that start their own VirtualReader use this readers folder, so runs without --virtual
    // find those readers there.
    return {"DACTYLLINK_LOG_DIR=" + (dir_.path() / "log").string(),
            "DACTYLLINK_VIRTUAL_READERS=" + (dir_.path() / "readers").string()};
  }
  // The JSON lines of an output, in order.
  static std::vector<json> lines(const std::string& output) {
    std::vector<json> parsed;
    std::istringstream in(output);
    // json::parse throws on a line that is not JSON, so lines() only suits --json output.
    for (std::string line; std::getline(in, line);) parsed.push_back(json::parse(line));
    return parsed;
  }
  // The --json error that ends an output; fails the test when there is none.
  static json error_of(const RunResult& result) {
    const auto parsed = lines(result.output);
    EXPECT_FALSE(parsed.empty());
    if (parsed.empty() || !parsed.back().contains("error")) {
      ADD_FAILURE() << "no error line in: " << result.output;
      return json{{"error", ""}, {"exit_code", -1}};
    }
    return parsed.back();
  }
  static bool says(const json& error, const std::string& text) {
    // A substring test on the error text; the "error" field must be a string.
    return error["error"].get<std::string>().find(text) != std::string::npos;
  }

  TempDir dir_;
};

TEST_F(CliTest, EnrollIdentifyVerifyCaptureDeleteCycle) {
  auto enrolled = dactyl({"--json", "enroll", "2", "--steps", "3"});
  ASSERT_EQ(enrolled.exit_code, 0) << enrolled.output;
  auto events = lines(enrolled.output);
  // Three steps give seven JSON events in all: the test pins the first press and lift of step 1
  // and the final enrolled event.
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0], (json{{"event", "press_finger"}, {"step", 1}, {"steps", 3}}));
  EXPECT_EQ(events[1], (json{{"event", "lift_finger"}, {"step", 1}, {"steps", 3}}));
  EXPECT_EQ(events.back(), (json{{"event", "enrolled"}, {"finger", 2}, {"steps", 3}}));

  auto identified = dactyl({"--json", "identify"});
  EXPECT_EQ(identified.exit_code, 0) << identified.output;
  EXPECT_EQ(lines(identified.output).back(), (json{{"match", true}, {"finger", 2}}));

  // Finger 8 was never enrolled: identify exits 1 and reports a null finger.
  auto stranger = dactyl({"--json", "identify"}, 8);
  EXPECT_EQ(stranger.exit_code, 1) << stranger.output;
  EXPECT_EQ(lines(stranger.output).back(), (json{{"match", false}, {"finger", nullptr}}));

  auto verified = dactyl({"verify", "2"});
  EXPECT_EQ(verified.exit_code, 0) << verified.output;
  EXPECT_NE(verified.output.find("match: the finger is finger 2"), std::string::npos);
  // verify also exits 1 when the pressed finger is not the one named.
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
  // A PNG file's signature has "PNG" at bytes 1 to 3.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");

  auto deleted = dactyl({"--json", "delete", "2"});
  EXPECT_EQ(deleted.exit_code, 0);
  EXPECT_EQ(lines(deleted.output).back(), (json{{"deleted", 2}}));
  auto card = lines(dactyl({"--json", "info"}).output).back();
  // One count per finger for five fingers; after deleting finger 2 every count is 0.
  EXPECT_EQ(card["templates"], (json{0, 0, 0, 0, 0}));
  EXPECT_EQ(card["firmware"].get<std::string>().substr(9, 2), "KS");
}

// The README's use without --virtual-state: the card lives in
// ~/.local/state/dactyl/virtual-card.state and survives from run to run.
TEST_F(CliTest, AVirtualCardPersistsInTheDefaultStateFolder) {
  // HOME inside the temp dir, so the default state folder is created there.
  const auto home = dir_.path() / "home";
  std::vector<std::string> environment = env();
  environment.push_back("HOME=" + home.string());
  // An empty XDG_STATE_HOME sends the tool to HOME/.local/state, the path checked below.
  environment.push_back("XDG_STATE_HOME=");  // not set, as on most desktops
  const auto run_plain = [&](std::vector<std::string> args) {
    std::vector<std::string> argv{DACTYL_CLI, "--virtual", "--finger-id", "7"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, environment);
  };
  auto enrolled = run_plain({"enroll", "4", "--steps", "2"});
  ASSERT_EQ(enrolled.exit_code, 0) << enrolled.output;
  const auto state = home / ".local" / "state" / "dactyl" / "virtual-card.state";
  EXPECT_TRUE(std::filesystem::exists(state)) << state;
  auto card = lines(run_plain({"--json", "info"}).output).back();
  // Finger 4 enrolled in 2 steps: the fourth count is 2.
  EXPECT_EQ(card["templates"], (json{0, 0, 0, 2, 0}));
  EXPECT_EQ(run_plain({"verify", "4"}).exit_code, 0);
}

TEST_F(CliTest, ExitCodesForUsageAndMissingReaders) {
  // Usage errors exit 2: enroll 6, an unknown command and a .jpg output; with no reader the exit
  // code is 3.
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

  // Usage errors are JSON too when JSON was asked for.
  for (const auto& args : {std::vector<std::string>{"--json", "enroll", "6"}, {"--json", "frobnicate"}}) {
    auto argv = args;
    argv.insert(argv.begin(), DACTYL_CLI);
    auto usage = run(argv, env());
    EXPECT_EQ(usage.exit_code, 2) << usage.output;
    EXPECT_EQ(error_of(usage)["exit_code"], 2);
  }

  // A listed reader that cannot be opened is no reader.
  std::filesystem::create_directories(dir_.path() / "readers");
  // A reader entry naming port 1 on loopback, where nothing listens: it is listed, but opening it
  // fails and the run exits 3.
  std::ofstream(dir_.path() / "readers" / sim::kDefaultReaderName) << "tcp:127.0.0.1:1\n";  // nobody listens
  auto refused = run({DACTYL_CLI, "--json", "info"}, env());
  EXPECT_EQ(refused.exit_code, 3) << refused.output;
  EXPECT_TRUE(says(error_of(refused), "cannot be opened")) << refused.output;
}

TEST_F(CliTest, FilesThatCannotBeWrittenOrReadFailWithTheirReason) {
  // Writes to /dev/full fail; the capture must refuse the link before writing.
  std::filesystem::create_symlink("/dev/full", dir_.path() / "full.png");
  std::filesystem::create_directory(dir_.path() / "folder.state");
  std::ofstream(dir_.path() / "corrupt.state") << "scribbles";
  // No card yet, and the save's temporary name is taken by a folder: the fresh card cannot be written.
  std::filesystem::create_directory(dir_.path() / "unwritable.state.tmp");
  // A card the owner made read-only.
  ASSERT_EQ(run(virtual_argv({"info"}, 7, "readonly.state"), env()).exit_code, 0);
  ASSERT_EQ(::chmod((dir_.path() / "readonly.state").c_str(), 0444), 0);
  // A card another run serves right now.
  sim::VirtualReaderOptions holder;
  holder.folder = dir_.path() / "holder";
  holder.state_file = dir_.path() / "held.state";
  holder.source = std::make_shared<sim::test::CheapSource>();
  holder.matcher = std::make_shared<sim::test::PixelMatcher>();
  std::filesystem::create_directories(holder.folder);
  // other_run serves held.state for the whole loop, so the tool must refuse that state file.
  const sim::VirtualReader other_run(holder);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* state;
    int exit_code;
    const char* says;
    const char* never_says;
  };
  // Each case names the state file, the exit code, text the error must hold and text that must
  // appear nowhere, e.g. "saved to" after a failed capture.
  const Case cases[] = {
      {"image to a device through a link",
       {"capture", "--out", (dir_.path() / "full.png").string()},
       "card.state",
       4,
       "it is a link",
       "saved to"},
      {"image into a missing folder",
       {"capture", "--out", (dir_.path() / "none" / "x.png").string()},
       "card.state",
       4,
       "could not create a file in",
       "saved to"},
      {"state file that is a folder", {"info"}, "folder.state", 3, "is a folder", "basic_filebuf"},
      {"corrupt state file", {"info"}, "corrupt.state", 3, "--virtual-state", "replace"},
      {"state file that cannot be written at start",
       {"info"},
       "unwritable.state",
       4,
       "could not be written",
       "firmware"},
      {"read-only state file", {"enroll", "5", "--steps", "1"}, "readonly.state", 4, "is read-only", "firmware"},
      {"state file another run serves", {"info"}, "held.state", 3, "in use by another run (process", "firmware"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    // --json follows the virtual options here, since virtual_argv puts the given arguments last.
    args.insert(args.begin(), "--json");
    auto result = run(virtual_argv(args, 7, c.state), env());
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << ": " << result.output;
    const auto error = error_of(result);
    EXPECT_EQ(error["exit_code"], c.exit_code) << c.name;
    EXPECT_TRUE(says(error, c.says)) << c.name << ": " << result.output;
    // never_says is searched in the whole output, not only in the error line.
    EXPECT_EQ(result.output.find(c.never_says), std::string::npos) << c.name << ": " << result.output;
  }
}

TEST_F(CliTest, AVirtualCardThatCannotBeSavedIsAFailure) {
  // The first run creates card.state.
  ASSERT_EQ(dactyl({"info"}).exit_code, 0);                           // the state file exists from here on
  std::filesystem::create_directory(dir_.path() / "card.state.tmp");  // so no save can replace it
  auto enrolled = dactyl({"--json", "enroll", "5", "--steps", "1"});
  // The enrollment itself succeeds on the card, but the save fails, so the run exits 4.
  EXPECT_EQ(enrolled.exit_code, 4) << enrolled.output;
  const auto error = error_of(enrolled);
  EXPECT_TRUE(says(error, "could not be saved") && says(error, "lost")) << enrolled.output;

  std::filesystem::remove(dir_.path() / "card.state.tmp");
  auto card = lines(dactyl({"--json", "info"}).output).back();
  // Once saving works again, the enrolled finger 5 is gone, so every count is 0.
  EXPECT_EQ(card["templates"], (json{0, 0, 0, 0, 0}));  // lost, as the message said
}

TEST_F(CliTest, AnOutputThatCannotBeWrittenIsAFailure) {
  // Standard output goes to /dev/full, so every write to it fails, while standard error still
  // reaches the pipe with the message.
  ChildProcess child(virtual_argv({"info"}), env(), "/dev/full");
  EXPECT_EQ(child.finish(), 4) << child.output();
  EXPECT_NE(child.output().find("could not write the output: No space left on device"), std::string::npos)
      << child.output();
}

TEST_F(CliTest, ReaderAnswersThatOnlyLookFineAreFailures) {
  sim::VirtualReaderOptions options;
  // The card listens in its own folder; the tool reaches it only through the proxy in the readers
  // folder.
  options.folder = dir_.path() / "card";
  std::filesystem::create_directories(options.folder);
  options.card.timing = {0, 0, 0};
  options.auto_finger = 3;
  options.source = std::make_shared<sim::test::CheapSource>();
  options.matcher = std::make_shared<sim::test::PixelMatcher>();
  sim::VirtualReader card(options);
  std::filesystem::create_directories(dir_.path() / "readers");
  const auto entry = dir_.path() / "readers" / sim::kDefaultReaderName;
  const auto png = (dir_.path() / "press.png").string();

  auto match_in_slot = [](std::uint8_t slot) -> ReplyProxy::Rewrite {
    return [slot](std::uint8_t code, std::vector<std::uint8_t>& data) {
      // Only identify-status replies of at least 3 bytes change: byte 1 becomes the match code and
      // byte 2 the slot.
      if (code != protocol::CMD_CHECK_IDENTIFY_STATUS || data.size() < 3) return;
      data[1] = DL_CODE_MATCH;
      data[2] = slot;
    };
  };
  // Images of the full length whose rows end in zeros (all of them, or the
  // second half): a reply of the right size that only looks fine.
  auto image_zeroed = [](bool nothing) -> ReplyProxy::Rewrite {
    return [nothing](std::uint8_t code, std::vector<std::uint8_t>& data) {
      // The image itself, not the status block that announces it.
      if (code == protocol::CMD_GET_IDENTIFY_IMAGE && data.size() > protocol::StatusBlock::kSize)
        std::fill(data.begin() + static_cast<std::ptrdiff_t>(nothing ? 0 : data.size() / 2), data.end(),
                  std::uint8_t{0});
    };
  };
  // An image cut short: the library refuses a reply of another size than asked.
  auto image_cut = [](std::size_t missing) -> ReplyProxy::Rewrite {
    return [missing](std::uint8_t code, std::vector<std::uint8_t>& data) {
      if (code == protocol::CMD_GET_IDENTIFY_IMAGE && data.size() > protocol::StatusBlock::kSize)
        data.resize(data.size() - std::min(missing, data.size()));
    };
  };
  auto templates_in_every_slot = [](std::uint8_t count) -> ReplyProxy::Rewrite {
    return [count](std::uint8_t code, std::vector<std::uint8_t>& data) {
      // Only a successful reply of exactly one status block has its count replaced.
      if (code == protocol::CMD_QUERY_ENROLL_AMOUNT && data.size() == protocol::StatusBlock::kSize &&
          data[1] == DL_CODE_OK)
        data[2] = count;
    };
  };
  // An 8-bit reader: one byte missing is one whole pixel.
  sim::VirtualReaderOptions options8 = options;
  options8.folder = dir_.path() / "card8";
  std::filesystem::create_directories(options8.folder);
  // One byte per pixel, so a single missing byte is a whole pixel.
  options8.card.bytes_per_pixel = 1;
  sim::VirtualReader card8(options8);

  // Passes replies unchanged; the "queries failing" case relies on injected faults alone.
  const ReplyProxy::Rewrite as_sent = [](std::uint8_t, std::vector<std::uint8_t>&) {};
  struct Case {
    const char* name;
    ReplyProxy::Rewrite rewrite;
    std::vector<sim::Fault> faults;
    std::vector<std::string> args;
    const char* says;
    sim::VirtualReader* upstream = nullptr;  // the 16-bit card unless given
  };
  const Case cases[] = {
      {"slot 0", match_in_slot(0), {}, {"identify"}, "the card reported a match in slot 0,"},
      {"slot 6", match_in_slot(6), {}, {"identify"}, "the card reported a match in slot 6,"},
      {"slot 200", match_in_slot(200), {}, {"identify"}, "the card reported a match in slot 200,"},
      {"empty image", image_zeroed(true), {}, {"capture", "--out", png}, "empty image"},
      {"half an image", image_zeroed(false), {}, {"capture", "--out", png}, "sent only the first 80 of 160 rows"},
      {"image cut to half", image_cut(160 * 160), {}, {"capture", "--out", png}, "the card did not send the image"},
      {"an image 10 bytes short", image_cut(10), {}, {"capture", "--out", png}, "the card did not send the image"},
      {"image one byte short", image_cut(1), {}, {"capture", "--out", png}, "the card did not send the image"},
      {"an 8-bit image 1 byte short",
       image_cut(1),
       {},
       {"capture", "--out", png},
       "the card did not send the image",
       &card8},
      {"200 templates in a slot of 8",
       templates_in_every_slot(200),
       {},
       {"info"},
       "impossible count: 200 templates of finger 1, more than the 8 it holds per finger"},
      {"queries failing",
       as_sent,
       {sim::Fault::failure(protocol::CMD_QUERY_ENROLL_AMOUNT, 0),
        sim::Fault::failure(protocol::CMD_CHECK_CARD_ISSUED, 0)},
       {"info"},
       "the templates of finger 1, 2, 3, 4, 5 and whether the card is issued"},
  };
  // Faults are injected before the run and cleared after it, so they stay with one case.
  for (const auto& c : cases) {
    for (const auto& fault : c.faults) card.inject(fault);
    // The proxy lives for one iteration; its destructor removes the entry, so the next case can
    // listen at the same path.
    ReplyProxy proxy(entry, (c.upstream ? *c.upstream : card).entry(), c.rewrite);
    std::vector<std::string> argv{DACTYL_CLI, "--json"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto result = run(argv, env());
    card.clear_faults();
    // Every case must end in exit code 1 with its message.
    EXPECT_EQ(result.exit_code, 1) << c.name << ": " << result.output;
    EXPECT_TRUE(says(error_of(result), c.says)) << c.name << ": " << result.output;
  }
  // No case may leave an image file behind.
  EXPECT_FALSE(std::filesystem::exists(png));  // never a blank picture
}

TEST_F(CliTest, ArgumentsThatAreNotUtf8ArePrintedWithReplacementCharacters) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string replacement = "\xEF\xBF\xBD";
  const std::string odd = (dir_.path() / "caf\xE9.png").string();  // Latin-1, not UTF-8
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool virtual_reader;
    int exit_code;
    const char* says;
  };
  const Case cases[] = {
      {"capture to a file of that name, JSON", {"--json", "capture", "--out", odd}, true, 0, "\"file\""},
      {"capture to a file of that name", {"capture", "--out", odd}, true, 0, "image saved to"},
      {"a file name the command refuses, JSON",
       {"--json", "capture", "--out", odd + "\xFF.jpg"},
       true,
       2,
       "must end in .png"},
      {"an argument too many, JSON", {"--json", "info", "extra\xFF"}, false, 2, "extra"},
      {"an argument too many", {"info", "extra\xFF"}, false, 2, "extra"},
      {"a reader path, JSON", {"--json", "--reader", "/nowhere/\xFE", "info"}, true, 3, "no reader at /nowhere/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{DACTYL_CLI};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Cases with a virtual reader pass only their own arguments, since virtual_argv adds the
    // program path.
    const auto result = run(c.virtual_reader ? virtual_argv(c.args) : argv, env());
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(replacement), std::string::npos) << result.output;
    // None of the raw bytes that are not UTF-8 may reach the output.
    for (const char raw : {'\xE9', '\xFE', '\xFF'})
      EXPECT_EQ(result.output.find(raw), std::string::npos) << result.output;
    if (c.args.front() == "--json") {
      std::istringstream in(result.output);
      for (std::string line; std::getline(in, line);)
        EXPECT_FALSE(json::parse(line, nullptr, false).is_discarded()) << line;
    }
  }
  // The file exists under the raw bytes of its name; only the printed name was replaced.
  EXPECT_TRUE(std::filesystem::exists(odd));  // saved under the name it was given
}

// What the library's log finds under a log file's name never holds up the command or takes its lines.
TEST_F(CliTest, LogFilesThatAreNoRegularFileNeitherHangNorTakeLines) {
  const auto log = dir_.path() / "log";
  const auto entry = log / "SmartCard_Log[0].txt";
  const auto target = dir_.path() / "target.txt";
  const auto missing = dir_.path() / "created-through-a-link.txt";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"link to a file", [&] { std::filesystem::create_symlink(target, entry); }},
      {"dangling link", [&] { std::filesystem::create_symlink(missing, entry); }},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }},
      {"folder", [&] { std::filesystem::create_directories(entry); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh log folder for each case, so no earlier case's entry remains.
    std::filesystem::remove_all(log);
    std::filesystem::create_directories(log);
    std::ofstream(target) << "precious";
    c.make();
    const auto result = dactyl({"--json", "info"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    std::ifstream kept(target);
    // "precious" unchanged shows the library wrote nothing through the link.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
    // symlink_status makes a dangling link count as existing, so this fails only if the missing
    // file or a link by that name was created.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(missing)));
  }
}

// A virtual reader with no room for another connection closes each new one
// at once: the reader is busy, which is what the tool says, not that its
// firmware is unknown.
TEST_F(CliTest, AReaderBusyWithOtherConnectionsIsSaidToBe) {
  sim::VirtualReaderOptions options;
  options.folder = dir_.path() / "readers";
  std::filesystem::create_directories(options.folder);
  // One connection at most; the idle connection below takes it.
  options.max_connections = 1;
  options.report = [](const std::string&) {};
  options.source = std::make_shared<sim::test::CheapSource>();
  options.matcher = std::make_shared<sim::test::PixelMatcher>();
  const sim::VirtualReader reader(options);
  const auto idle = sim::net::connect_unix(reader.entry().string(), nullptr);  // holds the only place
  ASSERT_TRUE(idle);

  // No --virtual: the tool finds the test's reader through the readers folder.
  const auto result = run({DACTYL_CLI, "--json", "info"}, env());
  EXPECT_EQ(result.exit_code, 3) << result.output;
  const auto error = error_of(result);
  EXPECT_TRUE(says(error, "busy with other connections")) << result.output;
  EXPECT_FALSE(says(error, "firmware")) << result.output;
}

// An output name that is no regular file or new name is refused at once,
// with the reason, and nothing is written through it: a FIFO nobody reads
// would otherwise hold the command for ever.
TEST_F(CliTest, CaptureOutputsThatAreNoRegularFileAreRefusedWithoutWaiting) {
  const auto out = dir_.path() / "press.png";
  const auto target = dir_.path() / "target.png";
  const auto missing = dir_.path() / "created-through-a-link.png";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* says;
  };
  const Case cases[] = {
      {"link to a file", [&] { std::filesystem::create_symlink(target, out); }, "it is a link"},
      {"dangling link", [&] { std::filesystem::create_symlink(missing, out); }, "it is a link"},
      {"FIFO nobody reads", [&] { ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0); }, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left at the output name.
    std::filesystem::remove(out);
    std::ofstream(target) << "precious";
    c.make();
    const auto result = dactyl({"--json", "capture", "--out", out.string()});
    // Exit 4 for an output refused before anything is written.
    EXPECT_EQ(result.exit_code, 4) << result.output;
    EXPECT_TRUE(says(error_of(result), c.says)) << result.output;
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(missing)));
  }
}

TEST_F(CliTest, InterruptDuringEnrollmentCancelsAndClearsTheSlot) {
  // A reader nobody presses: the enrollment waits for the finger until Ctrl-C.
  sim::VirtualReaderOptions options;
  options.folder = dir_.path() / "readers";
  std::filesystem::create_directories(options.folder);
  // No auto finger is set, so only the test's press and lift below touch the reader.
  sim::VirtualReader reader(options);

  ChildProcess child({DACTYL_CLI, "enroll", "4"}, env());
  ASSERT_TRUE(child.wait_for_output("press your finger (step 1 of 3)"));
  // Step 1 completes with finger 5; the interrupt then comes while step 2 waits.
  reader.press(5);
  ASSERT_TRUE(child.wait_for_output("press your finger (step 2 of 3)"));
  reader.lift();
  child.signal(SIGINT);
  EXPECT_EQ(child.finish(), 1) << child.output();
  EXPECT_NE(child.output().find("enrollment cancelled; the slot was cleared"), std::string::npos) << child.output();

  auto card = run({DACTYL_CLI, "--json", "info"}, env());
  // After the cancelled run the card holds no templates at all.
  EXPECT_EQ(lines(card.output).back()["templates"], (json{0, 0, 0, 0, 0})) << card.output;
}

TEST_F(CliTest, ASecondInterruptOrATerminationEndsTheRunAtOnce) {
  // Nobody presses: the identification waits until it is ended.
  sim::VirtualReaderOptions options;
  options.folder = dir_.path() / "readers";
  std::filesystem::create_directories(options.folder);
  sim::VirtualReader reader(options);
  // 3,600,000 ms keeps a cancel busy for an hour, so the run must end through the signals rather
  // than a finished cancel.
  reader.inject(sim::Fault::busy_for(protocol::CMD_CANCEL, 3'600'000));  // and a cancel never ends
  struct Case {
    const char* name;
    std::vector<int> signals;
    int exit_code;
    const char* says;
  };
  // 143 is 128 plus SIGTERM (15) and 130 is 128 plus SIGINT (2).
  for (const auto& c : {Case{"SIGTERM", {SIGTERM}, 143, "terminated"},
                        Case{"Ctrl-C twice", {SIGINT, SIGINT}, 130, "interrupted again"}}) {
    ChildProcess child({DACTYL_CLI, "identify"}, env());
    ASSERT_TRUE(child.wait_for_output("press your finger")) << c.name << ": " << child.output();
    for (std::size_t i = 0; i < c.signals.size(); ++i) {
      // Signals of one kind that arrive together count once: the next waits for the first to be seen.
      if (i > 0) {
        // The first interrupt is seen once the tool prints this prompt; wait_for_output searches
        // everything printed so far.
        ASSERT_TRUE(child.wait_for_output("press Ctrl-C again")) << c.name << ": " << child.output();
      }
      child.signal(c.signals[i]);
    }
    EXPECT_EQ(child.finish(), c.exit_code) << c.name << ": " << child.output();
    EXPECT_NE(child.output().find(c.says), std::string::npos) << c.name << ": " << child.output();
  }
}

TEST_F(CliTest, SeveralReadersNeedAChoice) {
  sim::VirtualReaderOptions a, b;
  a.folder = b.folder = dir_.path() / "readers";
  std::filesystem::create_directories(a.folder);
  // A second name so both readers have entries in one folder; a keeps the default name.
  b.name = "usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#vr1";
  a.auto_finger = b.auto_finger = 3;
  sim::VirtualReader first(a), second(b);

  // Two readers and no --reader: exit 2.
  EXPECT_EQ(run({DACTYL_CLI, "info"}, env()).exit_code, 2);
  auto chosen =
      run({DACTYL_CLI, "--json", "--reader", (b.folder / b.name).string(), "enroll", "1", "--steps", "1"}, env());
  EXPECT_EQ(chosen.exit_code, 0) << chosen.output;
  // slots[0] holds finger 1: only the chosen reader got the template.
  EXPECT_EQ(second.card().stored().slots[0].size(), 1u);
  EXPECT_TRUE(first.card().stored().slots[0].empty());
}

}  // namespace
}  // namespace dactyl::test
