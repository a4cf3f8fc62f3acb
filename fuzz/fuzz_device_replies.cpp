// The library against a reader that answers from the fuzz input. The reader
// lives in the process (it takes the operating system backend's place), so a
// reply costs no socket round trip, and the library's clock is a controlled
// one, so polls and time-outs cost no real time.
//
// Input: a first byte choosing how to connect and a second choosing the first
// call of the fixed sequence below (the caller's image buffers keep the size
// of the caller's geometry, see caller_geometry); then the replies, one record per request,
// used in order:
//   kind % 4 == 0   the transfer fails
//   kind % 4 == 1   carried out; u16 length (little-endian) and that many bytes,
//                   of which as many as the request reads are copied (fewer
//                   make a short reply)
//   kind % 4 == 2   carried out; one byte that fills the whole reply buffer
//   kind % 4 == 3   carried out; the reply buffer is left as it was
// and, whatever the kind:
//   kind & 0x20     the reply comes twice: the next request gets this record
//                   again, before the following one is read
//   kind & 0x40     another thread closes the reader while this request is on
//                   it; the export must send nothing more on it, and the
//                   reader is closed once the export has returned
// When the input runs out, every further transfer fails.
//
// Besides crashes and hangs, each call is held to what the public header
// promises a caller, under any build: its result is one the header names, its
// out-values stay in their ranges, nothing is written past the caller's
// buffers (guard bytes after each, also poisoned under AddressSanitizer), and
// a buffer the header says is left alone on failure is left alone. A broken
// promise aborts with its text.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define DACTYL_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DACTYL_FUZZ_ASAN 1
#endif
#endif
#if defined(DACTYL_FUZZ_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include "connection/current_reader.h"
#include "dactyllink/dactyllink.h"
#include "fake_clock.h"
#include "fingerprint/correction_state.h"
#include "fingerprint/procedure_slot.h"
#include "imaging/sensor_geometry.h"
#include "input_stream.h"
#include "platform/platform.h"
#include "scratch_folder.h"
#include "transport/diagnostic_log.h"
#include "transport/transport_state.h"

namespace {

using dactyl::fuzz::InputStream;
namespace link = dactyl::link;
namespace platform = dactyl::link::platform;

constexpr const wchar_t* kReaderPath = L"\\\\?\\usbstor#cdrom&ven_kest&prod_finger_module&rev_1.00#fuzz";
// Not a descriptor the process has, so the platform never takes it for a socket.
void* const kReaderHandle = reinterpret_cast<void*>(static_cast<std::intptr_t>(0x7ffffff0));
// A caller cannot hand over image buffers of any size: larger geometries skip the image calls.
constexpr std::size_t kMaxImageBytes = 4u << 20;

std::mutex replies_mutex;
InputStream replies(nullptr, 0);

// Set when a close arrived under a request, until the reader is closed.
std::atomic<bool> close_asked{false};
// A record to be used once more, for the next request (a reply that came twice).
std::optional<InputStream> duplicate;

[[noreturn]] void broken(const char* call, const char* promise, long value);

bool enumerate(std::vector<std::wstring>& paths) {
  paths.push_back(kReaderPath);
  return true;
}
platform::Handle open(const std::wstring& path) { return path == kReaderPath ? kReaderHandle : nullptr; }
bool close(platform::Handle handle) {
  if (handle != kReaderHandle) return false;
  close_asked = false;
  return true;
}

// One reply record from `from`.
bool answer(InputStream& from, link::PassThroughRequest& request) {
  auto* buffer = static_cast<std::uint8_t*>(request.buffer());
  const std::size_t room =
      request.direction() == link::Direction::FromDevice && buffer != nullptr ? request.length() : 0;
  const std::uint8_t kind = from.byte();
  if ((kind & 0x40) != 0 && link::DeviceHandle.load() == kReaderHandle) {
    // Under this request, as another thread would: the close waits for the
    // export. (Without a current reader there is nothing to close.)
    close_asked = true;
    link::CloseCurrentReader();
  }
  switch (kind % 4) {
    case 0: return false;
    case 1: {
      const auto data = from.bytes(from.u16());
      if (room > 0 && !data.empty()) std::memcpy(buffer, data.data(), std::min(room, data.size()));
      // Fewer bytes than asked for is a short reply, as the driver reports it.
      if (room > 0) request.set_length(static_cast<std::uint32_t>(std::min(room, data.size())));
      return true;
    }
    case 2: {
      const std::uint8_t fill = from.byte();
      if (room > 0) std::memset(buffer, fill, room);
      return true;
    }
    default: return true;
  }
}

bool device_control(platform::Handle handle, link::PassThroughRequest& request) {
  if (handle != kReaderHandle) return false;
  if (close_asked) broken("device_control", "a request went out on a reader closed under its export", 0);
  std::lock_guard lock(replies_mutex);
  if (duplicate) {
    InputStream again = *duplicate;
    duplicate.reset();
    return answer(again, request);
  }
  if (replies.empty()) return false;
  InputStream record = replies;
  if ((record.byte() & 0x20) != 0) duplicate = replies;
  return answer(replies, request);
}

constexpr platform::Backend kFuzzBackend{"fuzz", enumerate, open, close, device_control};

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  static dactyl::test::FakeClock clock;
  link::set_clock(&clock);
  platform::set_backend_override(&kFuzzBackend);
  ::unsetenv("DACTYLLINK_VIRTUAL_READERS");
  ::unsetenv("DACTYLLINK_SECURE_KEYS");
}

// ---- What the header promises a caller ---------------------------------------

[[noreturn]] void broken(const char* call, const char* promise, long value) {
  std::fprintf(stderr, "%s: %s (got %ld)\n", call, promise, value);
  std::abort();
}

// The result is one the header names for the call.
template <class R>
R result_in(const char* call, R result, std::initializer_list<int> allowed) {
  if (std::find(allowed.begin(), allowed.end(), static_cast<int>(result)) == allowed.end())
    broken(call, "result not among the documented ones", static_cast<long>(result));
  return result;
}

void holds(const char* call, bool promise, const char* text, long value = 0) {
  if (!promise) broken(call, text, value);
}

// A caller's buffer of `size` bytes with guard bytes after it. The bytes are
// set to a pattern first, so that "left alone" can be checked too.
class CallerBuffer {
 public:
  static constexpr std::size_t kGuard = 32;
  explicit CallerBuffer(std::size_t size) : size_(size), bytes_(new std::uint8_t[size + kGuard]) {
    for (std::size_t i = 0; i < size_ + kGuard; ++i) bytes_[i] = pattern(i);
    poison(true);
  }
  ~CallerBuffer() { poison(false); }
  CallerBuffer(const CallerBuffer&) = delete;
  CallerBuffer& operator=(const CallerBuffer&) = delete;

  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }

  // Nothing was written past the end.
  void check_guard(const char* call) {
    poison(false);
    for (std::size_t i = size_; i < size_ + kGuard; ++i)
      if (bytes_[i] != pattern(i)) broken(call, "wrote past the caller's buffer", static_cast<long>(i - size_));
    poison(true);
  }
  // Nothing was written at all.
  void check_untouched(const char* call) {
    check_guard(call);
    for (std::size_t i = 0; i < size_; ++i)
      if (bytes_[i] != pattern(i)) broken(call, "changed a buffer it leaves alone", static_cast<long>(i));
  }

 private:
  static std::uint8_t pattern(std::size_t i) { return static_cast<std::uint8_t>(0xA5 ^ (i * 31)); }
  void poison([[maybe_unused]] bool on) {
#if defined(DACTYL_FUZZ_ASAN)
    if (on) {
      ASAN_POISON_MEMORY_REGION(bytes_.get() + size_, kGuard);
    } else {
      ASAN_UNPOISON_MEMORY_REGION(bytes_.get() + size_, kGuard);
    }
#endif
  }

  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

// Runs a call on a buffer of `size` bytes; `untouched_on` lists the results
// after which the header says the buffer is left as it was.
template <class Call>
void with_buffer(const char* name, std::size_t size, Call call, std::initializer_list<int> untouched_on = {}) {
  CallerBuffer buffer(size);
  const int result = static_cast<int>(call(buffer.data()));
  if (std::find(untouched_on.begin(), untouched_on.end(), result) != untouched_on.end()) {
    buffer.check_untouched(name);
  } else {
    buffer.check_guard(name);
  }
}

// The caller's geometry, as a program using the library keeps it: taken from
// the first size answer it has (the connect's, which serves until the caller
// asks), and moved only by the caller's own size queries and the sizes the
// SmartCard_ entries hand it. Its image buffers
// are sized from it and nothing else, so a size the library learns by itself
// (connects, procedures, the repair) and wrongly lets the exports use shows
// as a write or read past a caller's buffer.
link::ImageGeometry caller_geometry;
bool caller_has_size = false;

void caller_asked_size(unsigned char result) {
  if (result != 1) return;
  caller_geometry = link::current_geometry();
  caller_has_size = true;
}

// A connect's size serves a caller that has none yet: the first connect may
// have learnt none (no answer, or the reader only opened), and a later one
// that learns a size gives the caller its first.
void caller_connected() {
  if (caller_has_size) return;
  caller_geometry = link::current_geometry();
  caller_has_size = caller_geometry.image_bytes() > 0;
}

// Calls an image export with a buffer of exactly one image of the caller's
// geometry (at least one byte), so a read or write past it is caught.
template <class Call>
void with_image(const char* name, Call call, std::initializer_list<int> untouched_on = {}) {
  const std::size_t size = caller_geometry.image_bytes();
  if (size > kMaxImageBytes) return;
  with_buffer(name, size == 0 ? 1 : size, call, untouched_on);
}

// A size answer: the documented results, and a size no caller could take for
// one when it succeeds.
void size_answer(const char* call, unsigned char result, int width, int height) {
  result_in(call, result, {1, 2});
  if (result != 1) return;
  holds(call, width >= 0 && height >= 0, "negative size", static_cast<long>(std::min(width, height)));
  caller_asked_size(result);
}

// The procedures' callbacks read every byte of the display image they are
// handed, as far as a caller reads it (width x height of its geometry), so an
// image shorter than that is caught.
void read_display_image(const unsigned char* image) {
  if (image == nullptr) return;
  volatile unsigned sum = 0;
  for (std::size_t i = 0; i < caller_geometry.pixel_count(); ++i) sum = sum + image[i];
}
void DL_CALL on_enroll(unsigned char* code, unsigned char* image) {
  if (code != nullptr) read_display_image(image);
}
void DL_CALL on_verify(unsigned char* code, unsigned char* finger, unsigned char* image) {
  if (code != nullptr && finger != nullptr) (void)*finger;
  read_display_image(image);
}
void DL_CALL on_result(unsigned char* result) {
  if (result != nullptr) (void)*result;
}

// Starts a procedure and waits for its thread. The wait is long: on the
// controlled clock a procedure takes no real time, and one that does not end
// within it is a hang, which must show as one.
void run_procedure(link::ProcedureSlot& slot, const std::function<void()>& start) {
  start();
  if (!slot.wait_until_idle(std::chrono::seconds(60))) std::abort();
}

using Step = std::function<void()>;

std::vector<Step> steps() {
  void* const h = kReaderHandle;
  // Results most calls share: 1 done, 2 failed.
  const auto done_or_failed = [](const char* call, int result) { result_in(call, result, {1, 2}); };
  return {
      // Sizes and images.
      [] {
        int w = 0, h2 = 0;
        unsigned char bpp = 0;
        const unsigned char result = QuerySizeEx(&w, &h2, &bpp);
        if (result == 1) holds("QuerySizeEx", bpp == 1 || bpp == 2, "bytes per pixel not 1 or 2", bpp);
        size_answer("QuerySizeEx", result, w, h2);
      },
      [] {
        with_image("GetRawImage", [](std::uint8_t* b) { return result_in("GetRawImage", GetRawImage(b), {1, 2}); });
      },
      [] {
        with_image("GetCurrentImage", [](std::uint8_t* b) {
          return result_in("GetCurrentImage", GetCurrentImage(b), {1, 2});
        });
      },
      [] {
        with_image("DumpFlashImage", [](std::uint8_t* b) {
          return result_in("DumpFlashImage", DumpFlashImage(b), {1, 2});
        });
      },
      [] {
        with_buffer("GetBufferImage", 16 * 12, [](std::uint8_t* b) {
          return result_in("GetBufferImage", GetBufferImage(16, 12, b), {1, 2});
        });
      },
      [] {
        with_image("SimpleGetImage", [](std::uint8_t* b) {
          int size = -7;
          const unsigned char result = result_in("SimpleGetImage", SimpleGetImage(b, &size), {0, 2});
          holds("SimpleGetImage", size >= 0 || size == -7, "negative image size", size);
          return result;
        });
      },
      [] {
        with_image("SimpleGetFingerprint",
                   [](std::uint8_t* b) {
                     return result_in("SimpleGetFingerprint", SimpleGetFingerprint(b), {1, 0, 251, 252, 253});
                   },
                   {0});
      },
      [] {
        with_image("SimpleSentImage", [](std::uint8_t* b) {
          return result_in("SimpleSentImage", SimpleSentImage(b), {1, 14, 6, 2});
        });
      },
      [] {
        unsigned char r = 0;
        result_in("CheckImage", CheckImage(&r), {1, 7, 2});
      },
      [] {
        int w = 0, h2 = 0;
        size_answer("QuerySize_16", QuerySize_16(&w, &h2), w, h2);
      },
      [h] {
        int w = 0, h2 = 0;
        size_answer("QuerySizeWithHandle_16", QuerySizeWithHandle_16(h, &w, &h2), w, h2);
      },
      [h] {
        with_image("GetRawImageWithHandle", [h](std::uint8_t* b) {
          return result_in("GetRawImageWithHandle", GetRawImageWithHandle(h, b), {1, 2});
        });
      },
      [] {
        int w = 0, h2 = 0;
        size_answer("QuerySize", QuerySize(&w, &h2), w, h2);
      },
      // Enrolment steps.
      [done_or_failed] {
        int amount = 0;
        done_or_failed("QueryEnrollAmount", QueryEnrollAmount(1, &amount));
      },
      [done_or_failed] { done_or_failed("DoEnrollRequest", DoEnrollRequest(2)); },
      [] {
        result_in("CheckEnrollStatus", CheckEnrollStatus(), {1, 7, 8, 2});
      },
      [] {
        with_image("GetEnrollImage", [](std::uint8_t* b) {
          return result_in("GetEnrollImage", GetEnrollImage(b), {1, 2});
        });
      },
      [h] { with_image("RegModuleEx", [h](std::uint8_t* b) { return RegModuleEx(h, 1, b); }); },
      [] {
        unsigned char count = 0;
        if (result_in("max_enroll_per_finger", max_enroll_per_finger(&count), {1, 2}) == 1)
          holds("max_enroll_per_finger", count == 8 || count == 16, "templates per finger not 8 or 16", count);
      },
      // Verification and identification.
      [] {
        result_in("IsFingerOn", IsFingerOn(), {1, 0, -1});
      },
      [] {
        unsigned char state = 0x5A;
        const int result = result_in("FingerStatus", FingerStatus(&state), {0, -1});
        if (result == 0)
          holds("FingerStatus", state == 1 || state == 13 || state == 15, "finger state not 1, 13 or 15", state);
        if (result == -1) holds("FingerStatus", state == 0x5A, "changed the state on failure", state);
      },
      [] {
        result_in("DoVerifyRequest", DoVerifyRequest(1), {5, 6, 7, 8, 9, 2});
      },
      [] { with_image("GetVerifyImage", [](std::uint8_t* b) { return GetVerifyImage(b); }); },
      [] {
        unsigned char finger = 0;
        result_in("DoIdentifyRequest", DoIdentifyRequest(&finger), {5, 6, 8, 2});
      },
      [] {
        with_image("GetIdentifyImage",
                   [](std::uint8_t* b) {
                     return result_in("GetIdentifyImage", GetIdentifyImage(b), {1, 2});
                   },
                   {2});
      },
      [] {
        with_image("DoIdentifyRequestEx", [](std::uint8_t* b) {
          unsigned char finger = 0;
          return DoIdentifyRequestEx(&finger, b);
        });
      },
      [done_or_failed] {
        int a = 0, b = 0;
        done_or_failed("GetVerifyPeriod", GetVerifyPeriod(&a, &b));
      },
      // Card and firmware.
      [done_or_failed] { done_or_failed("DoDeleteFingerRequest", DoDeleteFingerRequest(3)); },
      [done_or_failed] { done_or_failed("IssueCard", IssueCard()); },
      [] {
        unsigned char issued = 7;
        if (result_in("CheckCardIssued", CheckCardIssued(&issued), {1, 2}) == 1)
          holds("CheckCardIssued", issued == 0 || issued == 1, "issued not 0 or 1", issued);
      },
      [] {
        with_buffer("GetFirmwareVersion", 128, [](std::uint8_t* b) {
          return result_in("GetFirmwareVersion", GetFirmwareVersion(0, 128, b), {1, 2});
        });
      },
      // Control.
      [] { InititalDevice(); },
      [done_or_failed] { done_or_failed("ChangeLEDsStatus", ChangeLEDsStatus(3)); },
      [] { ChangeDevStatus(1); },
      [] { RfConnection(); },
      [done_or_failed] { done_or_failed("DoCancel", DoCancel()); },
      // Vendor code, product information, flash, secure exchange.
      [] {
        std::uint16_t code = 0;
        VendorCodeOperation(0, &code, 0);
      },
      [] {
        std::uint16_t code = 0x1234;
        VendorCodeOperation(1, &code, 7);
      },
      [] { with_buffer("VendorCodeOperationEx", 8, [](std::uint8_t* b) { return VendorCodeOperationEx(0x80, b); }); },
      [] {
        const unsigned char code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        result_in("WriteVendorCode", WriteVendorCode(code, 8), {0, -3});
      },
      [] {
        with_buffer("GetSecureVendorCode", 32,
                    [](std::uint8_t* b) {
                      return result_in("GetSecureVendorCode", GetSecureVendorCode(b), {1, 2});
                    },
                    {2});
      },
      [h] {
        with_buffer("GetSecureVendorCodeWithHandle", 8, [h](std::uint8_t* b) {
          return result_in("GetSecureVendorCodeWithHandle", GetSecureVendorCodeWithHandle(h, b), {1, 2});
        });
      },
      [done_or_failed] { done_or_failed("ConfirmSecureVendorCode", ConfirmSecureVendorCode(0x1234)); },
      [h, done_or_failed] {
        const unsigned char code[8] = {9, 8, 7, 6, 5, 4, 3, 2};
        done_or_failed("ConfirmSecureVendorCodeWithHandleEx", ConfirmSecureVendorCodeWithHandleEx(h, code));
      },
      [] {
        unsigned char module = 0;
        CheckCTModule(&module);
      },
      [] {
        with_buffer("ProductInfoOperation", 62, [](std::uint8_t* b) {
          return result_in("ProductInfoOperation", ProductInfoOperation(0, 62, b), {1, 2});
        });
      },
      [done_or_failed] {
        unsigned char info[62] = {0x34, 0x12};
        done_or_failed("ProductInfoOperation", ProductInfoOperation(1, sizeof info, info));
      },
      [] {
        with_buffer("FlashOperation", 64, [](std::uint8_t* b) {
          return result_in("FlashOperation", FlashOperation(0, 64, b), {1, 2});
        });
      },
      [] {
        result_in("ZeroInitialLimitTime", ZeroInitialLimitTime(), {0, -1, -2, -3, -4});
      },
      [] {
        result_in("SetInitialLimitTime_10", SetInitialLimitTime_10(), {0, -1, -2, -3, -4});
      },
      // Diagnostics.
      [] { EnterTestMode(); },
      [] { GetG55Status(); },
      [] {
        std::uint16_t a = 0, b = 0;
        unsigned char c = 0;
        GetICtype(&a, &b, &c);
      },
      [] {
        unsigned char r = 0;
        SensorIOCheck(&r);
      },
      [] {
        unsigned char r = 0;
        ModuleIOCheck(&r);
      },
      [] { EnterSensingMode(); },
      [] {
        with_buffer("GetCurrentData", 5,
                    [](std::uint8_t* b) {
                      const unsigned char result = GetCurrentData(b);
                      return result == 1 ? 1 : -1;  // every other result leaves the data alone
                    },
                    {-1});
      },
      [] {
        unsigned char v = 0;
        GetVCB(&v);
      },
      [] { SetVCB(4); },
      [] {
        unsigned char r = 0;
        smartcard_auto_test(&r);
      },
      [] { EnterWOE(); },
      [] {
        unsigned char a = 0, b = 0, c = 0;
        ReadWOEstatus(&a, &b, &c);
      },
      [] { ExitWOE(); },
      [] { AcfBondingIoCheck(); },
      [] { ExitTestMode(); },
      // Calibration and registers.
      [] {
        std::uint16_t a = 0, b = 0;
        unsigned char e = 0;
        DoCalibration(1, 2, 3, &a, &b, &e);
      },
      [h] {
        std::uint16_t a = 0, b = 0;
        unsigned char e = 0;
        DoCalibrationWithHandle(h, 1, 2, 3, &a, &b, &e);
      },
      [] { with_image("OutputCalibrationImage", [](std::uint8_t* b) { return OutputCalibrationImage(b, 1); }); },
      [] {
        with_image("OutputBaseImage",
                   [](std::uint8_t* b) {
                     return result_in("OutputBaseImage", OutputBaseImage(b), {1, 2});
                   },
                   {2});
      },
      [] {
        unsigned char v = 0;
        OutputDAC(&v);
      },
      [] { UpdateBaseImage(); },
      [] {
        unsigned char v = 0;
        ReadRegister(0x10, &v);
      },
      [] {
        unsigned char v = 0;
        ReadRegisterEx(1, 0x20, &v);
      },
      [] { WriteRegister(0x10, 0x55); },
      [] { WriteRegisterEx(1, 0x20, 0xAA); },
      [] { WriteRegisterAsDefault(2, 0x30, 0x0F); },
      // Procedures on their own threads.
      [] { run_procedure(link::enrollment_slot(), [] { BeginEnrollmentProcedure(2, 2, on_enroll); }); },
      [] { result_in("CompleteEnrollmentProcedure", CompleteEnrollmentProcedure(), {1}); },
      [] { run_procedure(link::verification_slot(), [] { BeginVerifyProcedure(on_verify); }); },
      [] { CompleteVerifyProcedure(); },
      [] { run_procedure(link::deletion_slot(), [] { BeginDeleteEnrolledFingerProcedure(on_result); }); },
      [] { run_procedure(link::issuing_slot(), [] { BeginIssueCardProcedure(on_result); }); },
      // A size handed out is one the caller sizes its buffers from.
      [] {
        int w = -1, h = -1;
        run_procedure(link::enrollment_slot(), [&] { SmartCard_Enrollment(2, 1, &w, &h, on_enroll); });
        if (w < 0 || h < 0) return;
        caller_geometry = link::ImageGeometry{w, h, caller_geometry.bytes_per_pixel};
        caller_has_size = true;
      },
      // Connecting again replaces the defect map; the reader may report another size now.
      [done_or_failed] {
        done_or_failed("CheckDeviceConnection", CheckDeviceConnection());
        caller_connected();
      },
      // The caller's buffers after the library has asked the size by itself.
      [] {
        with_image("GetRawImage", [](std::uint8_t* b) { return result_in("GetRawImage", GetRawImage(b), {1, 2}); });
      },
      [] {
        with_image("SimpleGetImage", [](std::uint8_t* b) {
          int size = 0;
          return result_in("SimpleGetImage", SimpleGetImage(b, &size), {0, 2});
        });
      },
      [] {
        with_image("SimpleGetFingerprint",
                   [](std::uint8_t* b) {
                     return result_in("SimpleGetFingerprint", SimpleGetFingerprint(b), {1, 0, 251, 252, 253});
                   },
                   {0});
      },
      [] {
        with_image("GetIdentifyImage",
                   [](std::uint8_t* b) {
                     return result_in("GetIdentifyImage", GetIdentifyImage(b), {1, 2});
                   },
                   {2});
      },
      [] {
        with_image("SimpleSentImage", [](std::uint8_t* b) {
          return result_in("SimpleSentImage", SimpleSentImage(b), {1, 14, 6, 2});
        });
      },
      [] {
        with_image("OutputBaseImage",
                   [](std::uint8_t* b) {
                     return result_in("OutputBaseImage", OutputBaseImage(b), {1, 2});
                   },
                   {2});
      },
      [] { run_procedure(link::verification_slot(), [] { BeginVerifyProcedure(on_verify); }); },
      [] {
        with_image("GetEnrollImage", [](std::uint8_t* b) {
          return result_in("GetEnrollImage", GetEnrollImage(b), {1, 2});
        });
      },
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  set_up_once();
  static const std::vector<Step> sequence = steps();

  // Every run starts from a library as just loaded.
  link::CloseCurrentReader();
  link::reset_geometry();
  link::publish_defect_map(link::DefectMap{});
  link::set_correction_switch(1);
  link::CancelRequested.store(0);
  link::CommandInProgress.store(0);
  close_asked = false;
  duplicate.reset();

  // The diagnostic log goes to a folder of this run's own: each run starts
  // with no log files, and nothing is left behind.
  const dactyl::fuzz::ScratchFolder scratch;
  ::setenv("DACTYLLINK_LOG_DIR", scratch.path().c_str(), 1);

  InputStream input(data, size);
  const std::uint8_t how = input.byte();
  const std::size_t first = input.byte() % sequence.size();
  {
    std::lock_guard lock(replies_mutex);
    replies = input;
  }

  switch (how % 5) {
    case 0: result_in("CheckDeviceConnection", CheckDeviceConnection(), {1, 2}); break;
    case 1: result_in("CheckDeviceConnectionNoFwCheck", CheckDeviceConnectionNoFwCheck(), {1, 2}); break;
    case 2:
      result_in("CheckDeviceConnectionWithFirmwareVer", CheckDeviceConnectionWithFirmwareVer(L"JCUSKS"), {1, 2});
      break;
    case 3: result_in("GetDevConnectionByVendorCode", GetDevConnectionByVendorCode(0x1234), {1, 2}); break;
    default: link::OpenCurrentReader(kReaderPath); break;  // no traffic: the reader is just opened
  }
  caller_has_size = false;
  caller_geometry = link::ImageGeometry{};
  caller_connected();  // the connect's size, until the caller asks
  sew_patch_enable(how & 0x80 ? 0 : 1);
  for (std::size_t i = first; i < sequence.size(); ++i) sequence[i]();
  CloseDevice();
  return 0;
}
