// The secure vendor code exchange against a scripted reader playing its side
// with the inverse scramblers, its failure paths, and the key file.
#include "maintenance/secure_keys.h"
#include "maintenance_test.h"
#include "secure_reader.h"

#include <fstream>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace dactyl::test {
namespace {

using protocol::CODE_ERROR;
using protocol::CODE_OK;
using protocol::kDefaultSecureKeys;

// The same seeds and keys that kOtherKeysText spells out in text.
constexpr protocol::SecureKeys kOtherKeys{0x11, 0x22, {1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}};
// The text mixes a comment line, CRLF line ends, a blank line, spacing and a tab around the names
// and mixed-case hex digits, all of which the parser must accept.
const char* const kOtherKeysText =
    "# other firmware\r\n"
    "challenge_seed = 11\r\n"
    "\r\n"
    "response_seed=22\r\n"
    "  challenge_key\t= 0102030405060708\r\n"
    "response_key = 090a0B0c0D0e0F10\r\n";

// Fixture whose scripted device is answered by a SecureReader, which plays the reader's side of
// the exchange with the given keys and expects the given code.
class SecureExchange : public MaintenanceTest {
 protected:
  SecureReader& serve(protocol::SecureKeys keys, std::vector<std::uint8_t> expected_code) {
    // The device answers from the new reader before the old one goes.
    auto next = std::make_unique<SecureReader>(keys, std::move(expected_code));
    device().set_responder([reader = next.get()](const RecordedRequest& r) { return reader->answer(r); });
    reader_ = std::move(next);
    return *reader_;
  }
  // Writes the text in binary mode so the CRLF line ends reach the file as written, and returns
  // the path to put in the key variable.
  std::string key_file(const std::string& text) {
    const auto path = key_folder_.path() / "keys.txt";
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  TempDir key_folder_;  // not the log folder, whose newest file receives the log lines
  std::unique_ptr<SecureReader> reader_;
};

// A short code goes out high byte first: 0x1234 matches the bytes {0x12, 0x34}, and 0x3412 is
// refused. Each call is three requests: a 34-byte challenge read (0x20, that is 32 bytes plus 2),
// a 32-byte response sent out, and an 8-byte verdict read.
TEST_F(SecureExchange, ReaderAcceptsTheRightShortCodeAndRejectsAWrongOne) {
  serve(kDefaultSecureKeys, {0x12, 0x34});
  EXPECT_EQ(ConfirmSecureVendorCode(0x1234), DL_CODE_OK);
  EXPECT_EQ(ConfirmSecureVendorCode(0x1235), DL_CODE_ERROR);
  EXPECT_EQ(ConfirmSecureVendorCode(0x3412), DL_CODE_ERROR);
  const auto requests = device().requests();
  ASSERT_EQ(requests.size(), 9u);
  EXPECT_EQ(requests[0].command, block({0xE0, 0x61, 0, 0x20}));
  EXPECT_EQ(requests[0].direction, 1);
  EXPECT_EQ(requests[0].length, 34u);
  EXPECT_EQ(requests[1].command, block({0xE0, 0x62, 0}));
  EXPECT_EQ(requests[1].direction, 0);
  EXPECT_EQ(requests[1].data.size(), 32u);
  EXPECT_EQ(requests[2].command, block({0xE0, 0x62, 1}));
  EXPECT_EQ(requests[2].direction, 1);
  EXPECT_EQ(requests[2].length, 8u);
  for (const auto& r : requests) EXPECT_EQ(r.timeout_seconds, 3u);
  EXPECT_TRUE(log_texts().empty());
}

// The handle forms ask for a challenge of 0x08 bytes and read just 8. The 12 requests are 6 from
// the short calls plus two long calls of 3 each, so the null code is refused without a request.
TEST_F(SecureExchange, HandleVariantsUseTheShortChallenge) {
  serve(kDefaultSecureKeys, {0xBE, 0xEF});
  EXPECT_EQ(ConfirmSecureVendorCodeWithHandle(handle(), 0xBEEF), DL_CODE_OK);
  EXPECT_EQ(ConfirmSecureVendorCodeWithHandle(handle(), 0xBEEE), DL_CODE_ERROR);
  const auto requests = device().requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0].command, block({0xE0, 0x61, 0, 0x08}));
  EXPECT_EQ(requests[0].length, 8u);

  const unsigned char code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const unsigned char wrong[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  serve(kDefaultSecureKeys, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(ConfirmSecureVendorCodeWithHandleEx(handle(), code), DL_CODE_OK);
  EXPECT_EQ(ConfirmSecureVendorCodeWithHandleEx(handle(), wrong), DL_CODE_ERROR);
  EXPECT_EQ(ConfirmSecureVendorCodeWithHandleEx(handle(), nullptr), DL_CODE_ERROR);
  EXPECT_EQ(device().requests().size(), 12u);
}

// The challenge reply carries echo 0 and an error status, yet the exchange goes on and succeeds in
// both forms.
TEST_F(SecureExchange, TheChallengeReplysEchoAndStatusAreNotExamined) {
  auto& reader = serve(kDefaultSecureKeys, {0x12, 0x34});
  reader.challenge_echo = 0;
  reader.challenge_status = CODE_ERROR;
  EXPECT_EQ(ConfirmSecureVendorCode(0x1234), DL_CODE_OK);
  EXPECT_EQ(ConfirmSecureVendorCodeWithHandle(handle(), 0x1234), DL_CODE_OK);
}

// The reply holds bytes 100 to 133; the 32 bytes after the 2-byte header (102 to 133) are copied,
// and the 33rd byte of the buffer keeps its 0xEE.
TEST_F(SecureExchange, GetSecureVendorCodeCopiesTheChallenge) {
  std::vector<std::uint8_t> reply(34);
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(100 + i);
  device().push(data_reply(reply));
  unsigned char challenge[33] = {};
  challenge[32] = 0xEE;
  EXPECT_EQ(GetSecureVendorCode(challenge), DL_CODE_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(challenge, challenge + 32),
            std::vector<std::uint8_t>(reply.begin() + 2, reply.end()));
  EXPECT_EQ(challenge[32], 0xEE);
  EXPECT_EQ(device().requests()[0].command, block({0xE0, 0x61, 0, 0x20}));
}

// Of the 8 bytes read, the first is dropped, the next seven are copied and a zero is appended, so
// exactly 8 bytes are written and the ninth keeps its 0xEE.
TEST_F(SecureExchange, ShortChallengeTakesSevenReceivedBytesAndAZero) {
  device().push(data_reply({0x61, 1, 2, 3, 4, 5, 6, 7}));
  unsigned char challenge[9];
  std::fill(std::begin(challenge), std::end(challenge), 0xEE);
  EXPECT_EQ(GetSecureVendorCodeWithHandle(handle(), challenge), DL_CODE_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(challenge, challenge + 9),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 0, 0xEE}));
  const auto request = device().requests()[0];
  EXPECT_EQ(request.command, block({0xE0, 0x61, 0, 0x08}));
  EXPECT_EQ(request.length, 8u);
}

// One failed reply is used per call. The buffer keeps all 32 bytes at 0xEE, and the null-buffer
// calls send nothing, so the count stays at 2.
TEST_F(SecureExchange, FailedChallengeReadsCopyNothing) {
  unsigned char challenge[32];
  std::fill(std::begin(challenge), std::end(challenge), 0xEE);
  device().push({failed_reply(), failed_reply()});
  EXPECT_EQ(GetSecureVendorCode(challenge), DL_CODE_ERROR);
  EXPECT_EQ(GetSecureVendorCodeWithHandle(handle(), challenge), DL_CODE_ERROR);
  EXPECT_EQ(std::count(std::begin(challenge), std::end(challenge), 0xEE), 32);
  EXPECT_EQ(GetSecureVendorCode(nullptr), DL_CODE_ERROR);
  EXPECT_EQ(GetSecureVendorCodeWithHandle(handle(), nullptr), DL_CODE_ERROR);
  EXPECT_EQ(device().requests().size(), 2u);
}

// The requests count is how many requests one call sends before it stops.
struct FailureCase {
  std::string name;
  std::vector<ScriptedReply> replies;  // challenge, response, verdict
  std::size_t requests;
};

class SecureExchangeFailure : public SecureExchange, public ::testing::WithParamInterface<FailureCase> {};

// Each case is replayed for the handle form, so the count doubles; neither failure writes a log
// line.
TEST_P(SecureExchangeFailure, EndsTheExchangeWithTwo) {
  for (const auto& r : GetParam().replies) device().push(r);
  EXPECT_EQ(ConfirmSecureVendorCode(0x1234), DL_CODE_ERROR);
  EXPECT_EQ(device().requests().size(), GetParam().requests);
  for (const auto& r : GetParam().replies) device().push(r);
  EXPECT_EQ(ConfirmSecureVendorCodeWithHandle(handle(), 0x1234), DL_CODE_ERROR);
  EXPECT_EQ(device().requests().size(), 2 * GetParam().requests);
  EXPECT_TRUE(log_texts().empty());
}

// An empty ScriptedReply lets its step through, so each case fails the last step it lists;
// VerdictForAnotherCommand answers the 0x62 verdict with the echo 0x61.
INSTANTIATE_TEST_SUITE_P(
    Steps, SecureExchangeFailure,
    ::testing::Values(
        FailureCase{"ChallengeNotRead", {failed_reply()}, 1},
        FailureCase{"ResponseNotSent", {ScriptedReply{}, failed_reply()}, 2},
        FailureCase{"VerdictNotRead", {ScriptedReply{}, ScriptedReply{}, failed_reply()}, 3},
        FailureCase{"VerdictForAnotherCommand", {ScriptedReply{}, ScriptedReply{}, status_reply(0x61, CODE_OK)}, 3},
        FailureCase{"VerdictBusy", {ScriptedReply{}, ScriptedReply{}, status_reply(0x62, protocol::CODE_BUSY)}, 3}),
    [](const auto& info) { return info.param.name; });

// Setting the key variable swaps in the file's keys: a reader using kOtherKeys accepts, while one
// on the defaults refuses the same code.
TEST_F(SecureExchange, KeyFileReplacesTheDefaults) {
  ScopedEnv keys(link::kSecureKeysVariable, key_file(kOtherKeysText));
  serve(kOtherKeys, {0x12, 0x34});
  EXPECT_EQ(ConfirmSecureVendorCode(0x1234), DL_CODE_OK);
  serve(kDefaultSecureKeys, {0x12, 0x34});
  EXPECT_EQ(ConfirmSecureVendorCode(0x1234), DL_CODE_ERROR);
}

// An unusable key file fails every form of the exchange before any request is sent.
TEST_F(SecureExchange, UnusableKeyFileFailsTheExchangeWithoutAskingTheReader) {
  serve(kDefaultSecureKeys, {0x12, 0x34});
  {
    ScopedEnv keys(link::kSecureKeysVariable, key_file("challenge_seed = 5A\n"));
    EXPECT_EQ(ConfirmSecureVendorCode(0x1234), DL_CODE_ERROR);
    EXPECT_EQ(ConfirmSecureVendorCodeWithHandle(handle(), 0x1234), DL_CODE_ERROR);
  }
  {
    ScopedEnv keys(link::kSecureKeysVariable, (key_folder_.path() / "absent.txt").string());
    const unsigned char code[8] = {};
    EXPECT_EQ(ConfirmSecureVendorCodeWithHandleEx(handle(), code), DL_CODE_ERROR);
  }
  EXPECT_TRUE(device().requests().empty());
  const auto lines = log_texts();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("SecureVendorCodeKeys : "), std::string::npos);
  EXPECT_NE(lines[0].find("response_seed missing"), std::string::npos);
  EXPECT_NE(lines[2].find("cannot open the key file"), std::string::npos);
  // With the variable gone the defaults apply again.
  EXPECT_EQ(ConfirmSecureVendorCode(0x1234), DL_CODE_OK);
}

// A FIFO would block the exchange for ever, a folder or a huge file is no key
// file: each is refused at once, without asking the reader.
TEST_F(SecureExchange, KeyFilesThatAreNotSmallRegularFilesAreRefusedAtOnce) {
  serve(kDefaultSecureKeys, {0x12, 0x34});
  // The folder itself and a 5000-byte file are both refused; the 4096-byte limit appears in the
  // log text.
  std::vector<std::string> paths = {key_folder_.path().string(), key_file(std::string(5000, '#'))};
#ifndef _WIN32
  const auto fifo = key_folder_.path() / "keys.fifo";
  // mkfifo is POSIX, so the FIFO case runs only off Windows.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo.string());
#endif
  for (const auto& path : paths) {
    ScopedEnv keys(link::kSecureKeysVariable, path);
    EXPECT_EQ(ConfirmSecureVendorCode(0x1234), DL_CODE_ERROR) << path;
  }
  EXPECT_TRUE(device().requests().empty());
  const auto lines = log_texts();
  // One log line for each refused path, in the order the paths were tried.
  ASSERT_EQ(lines.size(), paths.size());
  EXPECT_NE(lines[0].find("not a regular file"), std::string::npos);
  EXPECT_NE(lines[1].find("longer than 4096 bytes"), std::string::npos);
}

TEST(SecureKeyFile, ParsesTheDocumentedFormat) {
  // Parses the text to exactly the values of kOtherKeys.
  const auto parsed = link::ParseSecureKeys(kOtherKeysText);
  ASSERT_TRUE(parsed.keys) << parsed.error;
  EXPECT_EQ(parsed.keys->challenge_seed, kOtherKeys.challenge_seed);
  EXPECT_EQ(parsed.keys->response_seed, kOtherKeys.response_seed);
  EXPECT_EQ(parsed.keys->challenge_key, kOtherKeys.challenge_key);
  EXPECT_EQ(parsed.keys->response_key, kOtherKeys.response_key);

  // The same four entries written as hex parse to kDefaultSecureKeys.
  const auto defaults = link::ParseSecureKeys(
      "challenge_seed = 5A\nresponse_seed = C3\nchallenge_key = 4B31E709926DA43F\nresponse_key = 17D862B50E79C18A");
  ASSERT_TRUE(defaults.keys) << defaults.error;
  EXPECT_EQ(defaults.keys->challenge_key, kDefaultSecureKeys.challenge_key);
  EXPECT_EQ(defaults.keys->response_key, kDefaultSecureKeys.response_key);
  EXPECT_EQ(defaults.keys->challenge_seed, kDefaultSecureKeys.challenge_seed);
  EXPECT_EQ(defaults.keys->response_seed, kDefaultSecureKeys.response_seed);
}

// Missing entries are reported in field order, so empty text names challenge_seed. A response_key
// that is short, long, has a non-hex digit or a 0x prefix all give the same message. Line numbers
// count from 1, and a seed needs exactly 2 digits.
TEST(SecureKeyFile, RefusesMalformedFiles) {
  const std::string good = "challenge_seed = 11\nresponse_seed = 22\nchallenge_key = 0102030405060708\n";
  const std::pair<std::string, std::string> cases[] = {
      {"", "challenge_seed missing"},
      {good, "response_key missing"},
      {good + "response_key = 01020304050607\n", "line 4: response_key needs 16 hex digits"},
      {good + "response_key = 010203040506070809\n", "line 4: response_key needs 16 hex digits"},
      {good + "response_key = 01020304050607G8\n", "line 4: response_key needs 16 hex digits"},
      {good + "response_key = 0x02030405060708\n", "line 4: response_key needs 16 hex digits"},
      {good + "challenge_seed = 12\n", "line 4: challenge_seed given twice"},
      {good + "response_key: 0102030405060708\n", "line 4: expected name = hex"},
      {good + "responsekey = 0102030405060708\n", "line 4: unknown key 'responsekey'"},
      {"challenge_seed = 1\n", "line 1: challenge_seed needs 2 hex digits"},
  };
  for (const auto& [text, error] : cases) {
    const auto parsed = link::ParseSecureKeys(text);
    EXPECT_FALSE(parsed.keys) << text;
    EXPECT_EQ(parsed.error, error) << text;
  }
}

}  // namespace
}  // namespace dactyl::test
