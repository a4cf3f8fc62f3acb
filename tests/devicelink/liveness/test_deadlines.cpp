// A reader that answers busy for ever, or answers the cancel busy: every call
// that does not wait for a finger ends by its deadline with the failure
// result and a log line. The controlled clock makes this take no real time.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "dactyllink/dactyllink.h"
#include "library_fixture.h"
#include "protocol/commands.h"
#include "transport/deadlines.h"
#include "transport/pacer.h"
#include "transport/transport_state.h"

namespace dactyl::test {
namespace {

// How long a busy reader is given, in library time, for a request of 10 s and
// of 15 s: written out here, not taken from the library's own reckoning.
constexpr std::uint32_t kTenSecondRequestMs = 10'000;
constexpr std::uint32_t kFifteenSecondRequestMs = 15'000;

struct BusyCase {
  std::string name;
  std::uint8_t busy_code;  // the command the reader keeps answering busy
  std::function<int()> call;
  int expected;
  std::uint32_t deadline_ms;  // library time the call may take
  std::string log_line;       // empty: not checked
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class BusyForever : public ClockedLibraryTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyForever, EndsByItsDeadlineWithTheFailureResult) {
  const BusyCase& c = GetParam();
  auto& device = connect_scripted();
  device.set_responder([&](const RecordedRequest& r) {
    return status_reply(r.code(), r.code() == c.busy_code ? protocol::CODE_BUSY : protocol::CODE_OK);
  });
  EXPECT_EQ(c.call(), c.expected);
  const auto requests = device.requests();
  ASSERT_FALSE(requests.empty());
  const std::uint64_t took = requests.back().time_ms - requests.front().time_ms;
  EXPECT_LE(took, c.deadline_ms);
  EXPECT_GE(took, c.deadline_ms - link::kTickMs);  // it did give the reader its time
  if (!c.log_line.empty()) {
    const auto lines = log_texts();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.log_line);
  }
}

int query_amount() {
  int amount = 0;
  return QueryEnrollAmount(1, &amount);
}
int g55() { return GetG55Status(); }
int vcb() {
  unsigned char value = 0;
  return GetVCB(&value);
}
int cancel() { return DoCancel(); }
int delete_finger() { return DoDeleteFingerRequest(2); }

INSTANTIATE_TEST_SUITE_P(
    Polls, BusyForever,
    ::testing::Values(BusyCase{"QueryEnrollAmount", protocol::CMD_QUERY_ENROLL_AMOUNT, query_amount, DL_CODE_ERROR,
                               kTenSecondRequestMs, "QueryEnrollAmount : CODE_BUSY past the deadline"},
                      BusyCase{"DoDeleteFingerRequest", protocol::CMD_DELETE_FINGER, delete_finger, DL_CODE_ERROR,
                               kTenSecondRequestMs, "DoDeleteFingerRequest : CODE_BUSY past the deadline"},
                      BusyCase{"GetG55Status", protocol::CMD_GET_G55_STATUS, g55, DL_CODE_ERROR, kTenSecondRequestMs,
                               "Command E0 40 : CODE_BUSY past the deadline"},
                      BusyCase{"GetVCB", protocol::CMD_GET_VCB, vcb, DL_CODE_ERROR, kTenSecondRequestMs, ""},
                      BusyCase{"DoCancel", protocol::CMD_CANCEL, cancel, DL_CODE_ERROR, link::kCancelDeadlineMs,
                               "DoCancel : no confirmation within the deadline"}),
    [](const auto& info) { return info.param.name; });

// DoCancel against a reader that answers the cancel busy and then falls
// silent: every wait of the call, the wait for the answer of the request in
// flight included, ends 10,000 ms after the call began. The silent reader
// answers only once the request's own 10 s have passed; an answer that comes
// after the call's deadline is not taken, one that comes just before it is.
struct SilentCancelCase {
  std::string name;
  std::uint64_t busy_until_ms;  // library time after the first request during which the cancel answers busy
  std::uint64_t answer_at_ms;   // library time after the first request at which the silent reader answers OK
  int expected;
};

void PrintTo(const SilentCancelCase& c, std::ostream* os) { *os << c.name; }

class CancelFallsSilent : public ClockedLibraryTest, public ::testing::WithParamInterface<SilentCancelCase> {};

TEST_P(CancelFallsSilent, AllWaitsShareTheTenSecondDeadline) {
  constexpr std::uint64_t kStatedBoundMs = 10'000;  // what the header promises
  const SilentCancelCase& c = GetParam();
  auto& device = connect_scripted();
  std::atomic<std::uint64_t> first{0};
  std::atomic<bool> silent_answered{false};
  device.set_responder([&](const RecordedRequest& r) {
    if (device.requests().size() == 1) first = r.time_ms;
    const std::uint64_t since = r.time_ms - first;
    if (since < c.busy_until_ms) return status_reply(r.code(), protocol::CODE_BUSY);
    // Silent: the answer comes when the reader is done, however long that is.
    ScriptedReply late = status_reply(r.code(), protocol::CODE_OK);
    late.delay_ms = static_cast<std::uint32_t>(c.answer_at_ms - since);
    silent_answered = true;
    return late;
  });
  EXPECT_EQ(DoCancel(), c.expected);
  EXPECT_TRUE(silent_answered);
  const auto requests = device.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().code(), protocol::CMD_CANCEL);
  EXPECT_LE(requests.back().time_ms - first, kStatedBoundMs);
  if (c.expected != DL_CODE_OK) {
    const auto lines = log_texts();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "DoCancel : no confirmation within the deadline");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cancel, CancelFallsSilent,
    ::testing::Values(
        // The case that took 19.6 s: busy for 9.6 s, then the request in flight waits its whole 10 s.
        SilentCancelCase{"BusyThenSilentPastTheDeadline", 9'600, 19'600, DL_CODE_ERROR},
        SilentCancelCase{"SilentFromTheFirstRequestPastTheDeadline", 0, 10'001, DL_CODE_ERROR},
        SilentCancelCase{"BusyThenAnswersJustBeforeTheDeadline", 9'600, 9'999, DL_CODE_OK},
        SilentCancelCase{"BusyThenAnswersAtTheDeadline", 5'000, 10'000, DL_CODE_OK}),
    [](const auto& info) { return info.param.name; });

// A cancellable wait for a finger has no deadline: it runs until the cancel.
class FingerWait : public ClockedLibraryTest {};

TEST_F(FingerWait, OutlastsEveryDeadlineAndEndsOnTheCancel) {
  auto& device = connect_scripted();
  const std::size_t cancel_after = 2 * kFifteenSecondRequestMs / link::kTickMs;
  device.set_responder([&](const RecordedRequest& r) {
    if (device.requests().size() >= cancel_after) link::request_cancel();
    return status_reply(r.code(), protocol::CODE_BUSY);
  });
  EXPECT_EQ(CheckEnrollStatus(), DL_CODE_CANCELING);
  EXPECT_GE(device.requests().size(), cancel_after);
}

}  // namespace
}  // namespace dactyl::test
