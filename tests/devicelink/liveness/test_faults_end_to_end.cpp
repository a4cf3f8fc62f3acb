// A reader that fails at one step of an operation, end to end against the
// virtual reader: unplugged as the request arrives, silent, busy for ever,
// answering for another command, or hanging up halfway through its reply.
// Every call ends within its bounds with a failure result (a wait for the
// finger ends on the cancel; a failed enrollment procedure makes its final
// report), and the card's state file still holds what it held. Library time runs on the controlled clock; only a silent
// reader costs real time (the request's own time-out), so those rows use short ones.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cheap_prints.h"
#include "dactyllink/dactyllink.h"
#include "fingerprint/procedure_slot.h"
#include "library_fixture.h"
#include "devicelink/fingerprint/procedure_test_support.h"
#include "protocol/commands.h"
#include "simulator/card/state_file.h"
#include "simulator/server/virtual_reader.h"
#include "transport/deadlines.h"

namespace dactyl::test {
namespace {

using sim::Fault;

constexpr unsigned char kSlot = 2;
constexpr unsigned char kProcedureSlot = 4;  // the procedure empties its slot first
constexpr std::uint32_t kFinger = 7;         // pressed automatically whenever a capture waits
constexpr std::size_t kEnrolledTemplates = 2;
// The longest deadline a busy reader is given: 15,000 ms for a 15 s request.
constexpr std::uint64_t kLongestDeadlineMs = 15'000;
// Longer than any deadline: a call still waiting then waits for the finger.
constexpr std::uint64_t kCancelAfterMs = 2 * kLongestDeadlineMs;
// Library time a call that is not cancelled may take: the longest deadline,
// and the verification's 5 s of retried transfers after it.
constexpr std::uint64_t kLongestCallMs = kLongestDeadlineMs + 5000;
// Real time any call may take: the longest request time-out, with a wide margin.
constexpr auto kRealPatience = std::chrono::seconds(40);
constexpr std::uint32_t kForever = 3'600'000;  // ms: longer than any test

enum class Op {
  Enroll,
  EnrollProcedure,
  Verify,
  Identify,
  Delete,
  Capture,
  Diagnostics,
  Calibration,
  VendorCode,
  Registers,
  ProductInfo
};

const char* name_of(Op op) {
  switch (op) {
    case Op::Enroll: return "Enroll";
    case Op::EnrollProcedure: return "EnrollProcedure";
    case Op::Verify: return "Verify";
    case Op::Identify: return "Identify";
    case Op::Delete: return "Delete";
    case Op::Capture: return "Capture";
    case Op::Diagnostics: return "Diagnostics";
    case Op::Calibration: return "Calibration";
    case Op::VendorCode: return "VendorCode";
    case Op::Registers: return "Registers";
    case Op::ProductInfo: return "ProductInfo";
  }
  return "?";
}

Recorder g_procedure;
void DL_CALL on_enrollment(unsigned char* code, unsigned char* image) { g_procedure.record(*code, nullptr, image); }

// The procedure's last report once it has ended: its final report, or 20
// after a cancel. A failure's final report carries no image.
int enroll_procedure() {
  g_procedure.reset(160 * 160);
  if (BeginEnrollmentProcedure(kProcedureSlot, 1, on_enrollment) != DL_CODE_OK) return -1;
  if (!link::enrollment_slot().wait_until_idle(std::chrono::seconds(30))) return -2;
  const auto events = g_procedure.wait_for(1);
  if (events.empty()) return -3;
  const Event& last = events.back();
  EXPECT_EQ(last.image_pointer, last.code == DL_EVT_ENROLL_DONE) << "last report " << last.code;
  CompleteEnrollmentProcedure();
  return last.code;
}

// One call per operation, as an integrator makes it.
int run(Op op) {
  switch (op) {
    case Op::EnrollProcedure: return enroll_procedure();
    case Op::Enroll: {
      const int started = DoEnrollRequest(kSlot);
      return started == DL_CODE_OK ? CheckEnrollStatus() : started;
    }
    case Op::Verify: return DoVerifyRequest(kSlot);
    case Op::Identify: {
      unsigned char finger = 0;
      return DoIdentifyRequest(&finger);
    }
    case Op::Delete: return DoDeleteFingerRequest(kSlot);
    case Op::Capture: {
      std::vector<unsigned char> image(160 * 160 * 2);
      return GetRawImage(image.data());
    }
    case Op::Diagnostics: return GetG55Status();
    case Op::Calibration: {
      std::uint16_t level = 0, dac = 0;
      unsigned char error = 0;
      return DoCalibration(100, 0, 0, &level, &dac, &error);
    }
    case Op::VendorCode: {
      std::uint16_t code = 0;
      return VendorCodeOperation(0, &code, 0);
    }
    case Op::Registers: {
      unsigned char value = 0;
      return ReadRegister(0x10, &value);
    }
    case Op::ProductInfo: {
      std::array<unsigned char, 62> info{};
      return ProductInfoOperation(0, static_cast<std::uint16_t>(info.size()), info.data());
    }
  }
  return -1;
}

struct FaultCase {
  Op op;
  Fault fault;  // names the step: its command code and stage
  int expected;
  bool ends_on_cancel = false;  // a wait for the finger: only the operator's cancel ends it
};

std::string name_of(const FaultCase& c) {
  std::string kind;
  switch (c.fault.kind) {
    case Fault::Kind::Unplug: kind = "Unplugged"; break;
    case Fault::Kind::NoReply: kind = c.fault.count == 0 ? "SilentForEver" : "Silent"; break;
    case Fault::Kind::Busy: kind = "BusyForEver"; break;
    case Fault::Kind::WrongEcho: kind = "WrongEcho"; break;
    case Fault::Kind::Cut: kind = "CutMidFrame"; break;
    default: kind = "Other"; break;
  }
  char step[16];
  if (c.fault.stage) std::snprintf(step, sizeof step, "%02X_%d", c.fault.code, *c.fault.stage);
  else std::snprintf(step, sizeof step, "%02X", c.fault.code);
  return std::string(name_of(c.op)) + "At" + step + kind;
}
void PrintTo(const FaultCase& c, std::ostream* os) { *os << name_of(c); }

Fault at(Fault fault, std::optional<std::uint8_t> stage) { return stage ? fault.on_stage(*stage) : fault; }
Fault unplugged(std::uint8_t code, std::optional<std::uint8_t> stage = {}) { return at(Fault::unplug(code), stage); }
Fault silent(std::uint8_t code, std::optional<std::uint8_t> stage = {}) { return at(Fault::no_reply(code), stage); }
Fault busy(std::uint8_t code, std::optional<std::uint8_t> stage = {}) {
  return at(Fault::busy_for(code, kForever), stage);
}
Fault echo(std::uint8_t code, std::optional<std::uint8_t> stage = {}) { return at(Fault::wrong_echo(code), stage); }
Fault cut(std::uint8_t code, std::optional<std::uint8_t> stage = {}) { return at(Fault::cut(code), stage); }

class FaultsEndToEnd : public LibraryTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    sim::VirtualReaderOptions options;
    options.folder = readers_.path();
    options.state_file = state_file();
    options.card.timing = {0, 0, 0};
    options.auto_finger = kFinger;
    options.source = std::make_shared<sim::test::CheapSource>();
    options.matcher = std::make_shared<sim::test::PixelMatcher>();
    options.report = [](const std::string&) {};  // refusals after a hang-up are expected
    reader_ = std::make_unique<sim::VirtualReader>(options);

    ASSERT_EQ(CheckDeviceConnection(), DL_CODE_OK);
    int width = 0, height = 0;
    unsigned char depth = 0;
    ASSERT_EQ(QuerySizeEx(&width, &height, &depth), DL_CODE_OK);
    ASSERT_EQ(std::size_t(width) * height * depth, 160u * 160u * 2u);
    for (std::size_t i = 0; i < kEnrolledTemplates; ++i) {
      ASSERT_EQ(DoEnrollRequest(kSlot), DL_CODE_OK);
      ASSERT_EQ(CheckEnrollStatus(), DL_CODE_OK);
    }
    before_ = loaded();
    ASSERT_EQ(before_.slots[kSlot - 1].size(), kEnrolledTemplates);
  }
  void TearDown() override {
    CloseDevice();
    reader_.reset();
    LibraryTest::TearDown();
  }

  std::filesystem::path state_file() const { return state_dir_.path() / "card.state"; }
  // The card's state file; a served reader writes it just after each reply,
  // so it is brought up to date first.
  sim::StoredState loaded() const {
    if (reader_) {
      EXPECT_EQ(reader_->save(), std::nullopt);
    }
    auto file = sim::load_state_file(state_file());
    EXPECT_EQ(file.outcome, sim::LoadedState::Outcome::Loaded) << file.error;
    return file.state;
  }

  // Calls DoCancel, as the operator would, once the call has waited longer than any deadline.
  class Operator {
   public:
    Operator(FakeClock& clock, bool cancels) {
      if (!cancels) return;
      const std::uint64_t at = clock.now_ms() + kCancelAfterMs;
      thread_ = std::thread([this, &clock, at] {
        while (!done_.load() && clock.now_ms() < at) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (done_.load()) return;
        cancelled_at_ms_ = clock.now_ms();
        cancelled_.store(true);
        cancel_result_ = DoCancel();
      });
    }
    ~Operator() { stop(); }
    void stop() {
      done_.store(true);
      if (thread_.joinable()) thread_.join();
    }
    bool cancelled() const { return cancelled_.load(); }
    // Library time of the cancel; valid once cancelled() and stopped.
    std::uint64_t cancelled_at_ms() const { return cancelled_at_ms_; }
    int cancel_result() const { return cancel_result_; }

   private:
    std::atomic<bool> done_{false};
    std::atomic<bool> cancelled_{false};
    std::uint64_t cancelled_at_ms_ = 0;
    int cancel_result_ = -1;
    std::thread thread_;
  };

  // The call and the operator's cancel poll against each other: each wait
  // yields a moment of real time, so neither spins through the other's deadline.
  ScopedFakeClock clock_{std::chrono::milliseconds(1)};
  TempDir state_dir_;
  std::unique_ptr<sim::VirtualReader> reader_;
  sim::StoredState before_;
};

TEST_P(FaultsEndToEnd, TheCallFailsInTimeAndTheCardKeepsItsState) {
  const FaultCase& c = GetParam();
  reader_->inject(c.fault);

  const std::uint64_t library_start = clock_->now_ms();
  const auto real_start = std::chrono::steady_clock::now();
  Operator person(*clock_, c.ends_on_cancel);
  const int result = run(c.op);
  const std::uint64_t ended_ms = clock_->now_ms();
  const std::uint64_t took_ms = ended_ms - library_start;
  person.stop();

  EXPECT_EQ(result, c.expected);
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, kRealPatience);
  if (c.ends_on_cancel) {
    ASSERT_TRUE(person.cancelled()) << "ended by itself after " << took_ms << " ms";
    EXPECT_LE(ended_ms - person.cancelled_at_ms(), link::kCancelDeadlineMs);
    EXPECT_EQ(person.cancel_result(), DL_CODE_OK);  // the reader confirmed the cancel
  } else {
    EXPECT_LE(took_ms, kLongestCallMs);
  }
  if (c.fault.kind != Fault::Kind::Busy && c.fault.count != 0) {
    EXPECT_TRUE(reader_->card().faults().empty()) << "the step was never reached";
  }

  // The card as its state file holds it, now and after the reader has gone.
  for (int look = 0; look < 2; ++look) {
    SCOPED_TRACE(look == 0 ? "while served" : "after the reader stopped");
    if (look == 1) {
      CloseDevice();
      reader_.reset();
    }
    sim::StoredState after = loaded();
    // The step's own command may have run before its reply was lost: a
    // deletion empties the slot, a capture adds one template to it.
    const int slot_index = (c.op == Op::EnrollProcedure ? kProcedureSlot : kSlot) - 1;
    auto& slot = after.slots[slot_index];
    const std::size_t held = before_.slots[slot_index].size();
    const bool ran_delete = c.op == Op::Delete && slot.empty();
    const bool ran_capture = (c.op == Op::Enroll || c.op == Op::EnrollProcedure) && slot.size() == held + 1;
    EXPECT_TRUE(slot.size() == held || ran_delete || ran_capture) << slot.size() << " templates";
    if (ran_delete || ran_capture) slot = before_.slots[slot_index];
    if (c.op == Op::Calibration) after.dac = before_.dac;  // calibrating sets the DAC
    EXPECT_TRUE(after == before_);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, FaultsEndToEnd,
    ::testing::Values(
        // Enrollment: the capture request and the wait for the press (both wait for the finger).
        FaultCase{Op::Enroll, unplugged(protocol::CMD_ENROLL_REQUEST), DL_CODE_ERROR},
        FaultCase{Op::Enroll, busy(protocol::CMD_ENROLL_REQUEST), DL_CODE_ERROR, true},
        FaultCase{Op::Enroll, echo(protocol::CMD_ENROLL_REQUEST), DL_CODE_ERROR},
        FaultCase{Op::Enroll, cut(protocol::CMD_ENROLL_REQUEST), DL_CODE_ERROR},
        FaultCase{Op::Enroll, unplugged(protocol::CMD_CHECK_ENROLL_STATUS), DL_CODE_ERROR},
        FaultCase{Op::Enroll, busy(protocol::CMD_CHECK_ENROLL_STATUS), DL_CODE_CANCELING, true},
        FaultCase{Op::Enroll, echo(protocol::CMD_CHECK_ENROLL_STATUS), DL_CODE_ERROR},
        FaultCase{Op::Enroll, cut(protocol::CMD_CHECK_ENROLL_STATUS), DL_CODE_ERROR},
        // The enrollment procedure: a failure's final report is the last step's result.
        FaultCase{Op::EnrollProcedure, echo(protocol::CMD_ENROLL_REQUEST), DL_CODE_ERROR},
        FaultCase{Op::EnrollProcedure, unplugged(protocol::CMD_CHECK_ENROLL_STATUS), DL_CODE_ERROR},
        FaultCase{Op::EnrollProcedure, busy(protocol::CMD_CHECK_ENROLL_STATUS), DL_EVT_CANCELLED, true},
        FaultCase{Op::EnrollProcedure, cut(protocol::CMD_GET_ENROLL_IMAGE, 1), DL_CODE_OK},  // the press was accepted
        // Verification: start, wait for the press, start matching, wait for the verdict.
        FaultCase{Op::Verify, unplugged(protocol::CMD_VERIFY_REQUEST, 0), DL_CODE_ERROR},
        FaultCase{Op::Verify, echo(protocol::CMD_VERIFY_REQUEST, 0), DL_CODE_ERROR},
        FaultCase{Op::Verify, cut(protocol::CMD_VERIFY_REQUEST, 0), DL_CODE_ERROR},
        FaultCase{Op::Verify, unplugged(protocol::CMD_VERIFY_REQUEST, 1), DL_CODE_ERROR},
        FaultCase{Op::Verify, busy(protocol::CMD_VERIFY_REQUEST, 1), DL_CODE_CANCELING, true},
        FaultCase{Op::Verify, cut(protocol::CMD_VERIFY_REQUEST, 1), DL_CODE_ERROR},
        FaultCase{Op::Verify, unplugged(protocol::CMD_CHECK_VERIFY_STATUS, 0), DL_CODE_ERROR},
        FaultCase{Op::Verify, echo(protocol::CMD_CHECK_VERIFY_STATUS, 0), DL_CODE_ERROR},
        FaultCase{Op::Verify, busy(protocol::CMD_CHECK_VERIFY_STATUS, 1), DL_CODE_CANCELING, true},
        FaultCase{Op::Verify, echo(protocol::CMD_CHECK_VERIFY_STATUS, 1), DL_CODE_ERROR},
        FaultCase{Op::Verify, cut(protocol::CMD_CHECK_VERIFY_STATUS, 1), DL_CODE_ERROR},
        FaultCase{Op::Verify, at(Fault::no_reply(protocol::CMD_CHECK_VERIFY_STATUS, 0), 1), DL_CODE_ERROR},
        // Identification: start, wait for the press and the verdict.
        FaultCase{Op::Identify, unplugged(protocol::CMD_IDENTIFY_REQUEST), DL_CODE_ERROR},
        FaultCase{Op::Identify, busy(protocol::CMD_IDENTIFY_REQUEST), DL_CODE_CANCELING, true},
        FaultCase{Op::Identify, echo(protocol::CMD_IDENTIFY_REQUEST), DL_CODE_ERROR},
        FaultCase{Op::Identify, cut(protocol::CMD_IDENTIFY_REQUEST), DL_CODE_ERROR},
        FaultCase{Op::Identify, unplugged(protocol::CMD_CHECK_IDENTIFY_STATUS), DL_CODE_ERROR},
        FaultCase{Op::Identify, busy(protocol::CMD_CHECK_IDENTIFY_STATUS), DL_CODE_CANCELING, true},
        FaultCase{Op::Identify, echo(protocol::CMD_CHECK_IDENTIFY_STATUS), DL_CODE_ERROR},
        FaultCase{Op::Identify, cut(protocol::CMD_CHECK_IDENTIFY_STATUS), DL_CODE_ERROR},
        // Deletion: one polled request.
        FaultCase{Op::Delete, unplugged(protocol::CMD_DELETE_FINGER), DL_CODE_ERROR},
        FaultCase{Op::Delete, busy(protocol::CMD_DELETE_FINGER), DL_CODE_ERROR},
        FaultCase{Op::Delete, echo(protocol::CMD_DELETE_FINGER), DL_CODE_ERROR},
        FaultCase{Op::Delete, cut(protocol::CMD_DELETE_FINGER), DL_CODE_ERROR},
        // Capture: the announcement and the image.
        FaultCase{Op::Capture, unplugged(protocol::CMD_GET_RAW_IMAGE, 0), DL_CODE_ERROR},
        FaultCase{Op::Capture, busy(protocol::CMD_GET_RAW_IMAGE, 0), DL_CODE_ERROR},
        FaultCase{Op::Capture, echo(protocol::CMD_GET_RAW_IMAGE, 0), DL_CODE_ERROR},
        FaultCase{Op::Capture, cut(protocol::CMD_GET_RAW_IMAGE, 0), DL_CODE_ERROR},
        FaultCase{Op::Capture, unplugged(protocol::CMD_GET_RAW_IMAGE, 1), DL_CODE_ERROR},
        FaultCase{Op::Capture, cut(protocol::CMD_GET_RAW_IMAGE, 1), DL_CODE_ERROR},
        // Maintenance, one export per family.
        FaultCase{Op::Diagnostics, unplugged(protocol::CMD_GET_G55_STATUS), DL_CODE_ERROR},
        FaultCase{Op::Diagnostics, busy(protocol::CMD_GET_G55_STATUS), DL_CODE_ERROR},
        FaultCase{Op::Diagnostics, echo(protocol::CMD_GET_G55_STATUS), DL_CODE_ERROR},
        FaultCase{Op::Diagnostics, cut(protocol::CMD_GET_G55_STATUS), DL_CODE_ERROR},
        FaultCase{Op::Calibration, unplugged(protocol::CMD_DO_CALIBRATION), DL_CODE_ERROR},
        FaultCase{Op::Calibration, busy(protocol::CMD_DO_CALIBRATION), DL_CODE_ERROR},
        FaultCase{Op::Calibration, echo(protocol::CMD_DO_CALIBRATION), DL_CODE_ERROR},
        FaultCase{Op::Calibration, cut(protocol::CMD_DO_CALIBRATION), DL_CODE_ERROR},
        FaultCase{Op::VendorCode, unplugged(protocol::CMD_VENDOR_CODE), DL_CODE_ERROR},
        FaultCase{Op::VendorCode, silent(protocol::CMD_VENDOR_CODE), DL_CODE_ERROR},
        FaultCase{Op::VendorCode, busy(protocol::CMD_VENDOR_CODE), DL_CODE_ERROR},
        FaultCase{Op::VendorCode, echo(protocol::CMD_VENDOR_CODE), DL_CODE_ERROR},
        FaultCase{Op::VendorCode, cut(protocol::CMD_VENDOR_CODE), DL_CODE_ERROR},
        FaultCase{Op::Registers, unplugged(protocol::CMD_READ_REGISTER), DL_CODE_ERROR},
        FaultCase{Op::Registers, busy(protocol::CMD_READ_REGISTER), DL_CODE_ERROR},
        FaultCase{Op::Registers, echo(protocol::CMD_READ_REGISTER), DL_CODE_ERROR},
        FaultCase{Op::Registers, cut(protocol::CMD_READ_REGISTER), DL_CODE_ERROR},
        FaultCase{Op::ProductInfo, unplugged(protocol::CMD_PRODUCT_INFO), DL_CODE_ERROR},
        FaultCase{Op::ProductInfo, silent(protocol::CMD_PRODUCT_INFO), DL_CODE_ERROR},
        FaultCase{Op::ProductInfo, echo(protocol::CMD_PRODUCT_INFO), DL_CODE_ERROR},
        FaultCase{Op::ProductInfo, cut(protocol::CMD_PRODUCT_INFO), DL_CODE_ERROR}),
    [](const auto& info) { return name_of(info.param); });

}  // namespace
}  // namespace dactyl::test
