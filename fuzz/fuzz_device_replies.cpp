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
// When the input runs out, every further transfer fails.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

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

bool enumerate(std::vector<std::wstring>& paths) {
  paths.push_back(kReaderPath);
  return true;
}
platform::Handle open(const std::wstring& path) { return path == kReaderPath ? kReaderHandle : nullptr; }
bool close(platform::Handle handle) { return handle == kReaderHandle; }

bool device_control(platform::Handle handle, link::PassThroughRequest& request) {
  if (handle != kReaderHandle) return false;
  std::lock_guard lock(replies_mutex);
  if (replies.empty()) return false;
  auto* buffer = static_cast<std::uint8_t*>(request.buffer());
  const std::size_t room =
      request.direction() == link::Direction::FromDevice && buffer != nullptr ? request.length() : 0;
  switch (replies.byte() % 4) {
    case 0:
      return false;
    case 1: {
      const auto data = replies.bytes(replies.u16());
      if (room > 0 && !data.empty()) std::memcpy(buffer, data.data(), std::min(room, data.size()));
      // Fewer bytes than asked for is a short reply, as the driver reports it.
      if (room > 0) request.set_length(static_cast<std::uint32_t>(std::min(room, data.size())));
      return true;
    }
    case 2: {
      const std::uint8_t fill = replies.byte();
      if (room > 0) std::memset(buffer, fill, room);
      return true;
    }
    default:
      return true;
  }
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

// The caller's geometry, as a program using the library keeps it: taken from
// the first size answer it has (the connect's, which serves until the caller
// asks), and moved only by the caller's own size queries. Its image buffers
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

// A buffer of exactly one image of the caller's geometry (at least one byte),
// so a read or write past it is caught.
std::unique_ptr<std::uint8_t[]> image_buffer(std::size_t& size) {
  size = caller_geometry.image_bytes();
  if (size > kMaxImageBytes) return nullptr;
  return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size == 0 ? 1 : size]());
}

// Calls an image export with a buffer of the caller's geometry.
void with_image(const std::function<void(std::uint8_t*)>& call) {
  std::size_t size = 0;
  auto buffer = image_buffer(size);
  if (buffer) call(buffer.get());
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
  return {
      // Sizes and images.
      [] { int w = 0, h2 = 0; unsigned char bpp = 0; caller_asked_size(QuerySizeEx(&w, &h2, &bpp)); },
      [] { with_image([](std::uint8_t* b) { GetRawImage(b); }); },
      [] { with_image([](std::uint8_t* b) { GetCurrentImage(b); }); },
      [] { with_image([](std::uint8_t* b) { DumpFlashImage(b); }); },
      [] { std::uint8_t b[16 * 12]; GetBufferImage(16, 12, b); },
      [] { with_image([](std::uint8_t* b) { int size = 0; SimpleGetImage(b, &size); }); },
      [] { with_image([](std::uint8_t* b) { SimpleGetFingerprint(b); }); },
      [] { with_image([](std::uint8_t* b) { SimpleSentImage(b); }); },
      [] { unsigned char r = 0; CheckImage(&r); },
      [] { int w = 0, h2 = 0; caller_asked_size(QuerySize_16(&w, &h2)); },
      [h] { int w = 0, h2 = 0; caller_asked_size(QuerySizeWithHandle_16(h, &w, &h2)); },
      [h] { with_image([h](std::uint8_t* b) { GetRawImageWithHandle(h, b); }); },
      [] { int w = 0, h2 = 0; caller_asked_size(QuerySize(&w, &h2)); },
      // Enrolment steps.
      [] { int amount = 0; QueryEnrollAmount(1, &amount); },
      [] { DoEnrollRequest(2); },
      [] { CheckEnrollStatus(); },
      [] { with_image([](std::uint8_t* b) { GetEnrollImage(b); }); },
      [h] { with_image([h](std::uint8_t* b) { RegModuleEx(h, 1, b); }); },
      [] { unsigned char count = 0; max_enroll_per_finger(&count); },
      // Verification and identification.
      [] { IsFingerOn(); },
      [] { unsigned char state = 0; FingerStatus(&state); },
      [] { DoVerifyRequest(1); },
      [] { with_image([](std::uint8_t* b) { GetVerifyImage(b); }); },
      [] { unsigned char finger = 0; DoIdentifyRequest(&finger); },
      [] { with_image([](std::uint8_t* b) { GetIdentifyImage(b); }); },
      [] { with_image([](std::uint8_t* b) { unsigned char finger = 0; DoIdentifyRequestEx(&finger, b); }); },
      [] { int a = 0, b = 0; GetVerifyPeriod(&a, &b); },
      // Card and firmware.
      [] { DoDeleteFingerRequest(3); },
      [] { IssueCard(); },
      [] { unsigned char issued = 0; CheckCardIssued(&issued); },
      [] { unsigned char text[128]; GetFirmwareVersion(0, 128, text); },
      // Control.
      [] { InititalDevice(); },
      [] { ChangeLEDsStatus(3); },
      [] { ChangeDevStatus(1); },
      [] { RfConnection(); },
      [] { DoCancel(); },
      // Vendor code, product information, flash, secure exchange.
      [] { std::uint16_t code = 0; VendorCodeOperation(0, &code, 0); },
      [] { std::uint16_t code = 0x1234; VendorCodeOperation(1, &code, 7); },
      [] { unsigned char code[8] = {}; VendorCodeOperationEx(0x80, code); },
      [] { const unsigned char code[8] = {1, 2, 3, 4, 5, 6, 7, 8}; WriteVendorCode(code, 8); },
      [] { unsigned char challenge[32]; GetSecureVendorCode(challenge); },
      [h] { unsigned char challenge[8]; GetSecureVendorCodeWithHandle(h, challenge); },
      [] { ConfirmSecureVendorCode(0x1234); },
      [h] { const unsigned char code[8] = {9, 8, 7, 6, 5, 4, 3, 2}; ConfirmSecureVendorCodeWithHandleEx(h, code); },
      [] { unsigned char module = 0; CheckCTModule(&module); },
      [] { unsigned char info[62]; ProductInfoOperation(0, sizeof info, info); },
      [] { unsigned char info[62] = {0x34, 0x12}; ProductInfoOperation(1, sizeof info, info); },
      [] { unsigned char block[64]; FlashOperation(0, sizeof block, block); },
      [] { ZeroInitialLimitTime(); },
      [] { SetInitialLimitTime_10(); },
      // Diagnostics.
      [] { EnterTestMode(); },
      [] { GetG55Status(); },
      [] { std::uint16_t a = 0, b = 0; unsigned char c = 0; GetICtype(&a, &b, &c); },
      [] { unsigned char r = 0; SensorIOCheck(&r); },
      [] { unsigned char r = 0; ModuleIOCheck(&r); },
      [] { EnterSensingMode(); },
      [] { unsigned char data[5]; GetCurrentData(data); },
      [] { unsigned char v = 0; GetVCB(&v); },
      [] { SetVCB(4); },
      [] { unsigned char r = 0; smartcard_auto_test(&r); },
      [] { EnterWOE(); },
      [] { unsigned char a = 0, b = 0, c = 0; ReadWOEstatus(&a, &b, &c); },
      [] { ExitWOE(); },
      [] { AcfBondingIoCheck(); },
      [] { ExitTestMode(); },
      // Calibration and registers.
      [] { std::uint16_t a = 0, b = 0; unsigned char e = 0; DoCalibration(1, 2, 3, &a, &b, &e); },
      [h] { std::uint16_t a = 0, b = 0; unsigned char e = 0; DoCalibrationWithHandle(h, 1, 2, 3, &a, &b, &e); },
      [] { with_image([](std::uint8_t* b) { OutputCalibrationImage(b, 1); }); },
      [] { with_image([](std::uint8_t* b) { OutputBaseImage(b); }); },
      [] { unsigned char v = 0; OutputDAC(&v); },
      [] { UpdateBaseImage(); },
      [] { unsigned char v = 0; ReadRegister(0x10, &v); },
      [] { unsigned char v = 0; ReadRegisterEx(1, 0x20, &v); },
      [] { WriteRegister(0x10, 0x55); },
      [] { WriteRegisterEx(1, 0x20, 0xAA); },
      [] { WriteRegisterAsDefault(2, 0x30, 0x0F); },
      // Procedures on their own threads.
      [] { run_procedure(link::enrollment_slot(), [] { BeginEnrollmentProcedure(2, 2, on_enroll); }); },
      [] { CompleteEnrollmentProcedure(); },
      [] { run_procedure(link::verification_slot(), [] { BeginVerifyProcedure(on_verify); }); },
      [] { CompleteVerifyProcedure(); },
      [] { run_procedure(link::deletion_slot(), [] { BeginDeleteEnrolledFingerProcedure(on_result); }); },
      [] { run_procedure(link::issuing_slot(), [] { BeginIssueCardProcedure(on_result); }); },
      // Connecting again replaces the defect map; the reader may report another size now.
      [] {
        CheckDeviceConnection();
        caller_connected();
      },
      // The caller's buffers after the library has asked the size by itself.
      [] { with_image([](std::uint8_t* b) { GetRawImage(b); }); },
      [] { with_image([](std::uint8_t* b) { int size = 0; SimpleGetImage(b, &size); }); },
      [] { with_image([](std::uint8_t* b) { SimpleGetFingerprint(b); }); },
      [] { with_image([](std::uint8_t* b) { GetIdentifyImage(b); }); },
      [] { with_image([](std::uint8_t* b) { SimpleSentImage(b); }); },
      [] { with_image([](std::uint8_t* b) { OutputBaseImage(b); }); },
      [] { run_procedure(link::verification_slot(), [] { BeginVerifyProcedure(on_verify); }); },
      [] { with_image([](std::uint8_t* b) { GetEnrollImage(b); }); },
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
    case 0: CheckDeviceConnection(); break;
    case 1: CheckDeviceConnectionNoFwCheck(); break;
    case 2: CheckDeviceConnectionWithFirmwareVer(L"JCUSKS"); break;
    case 3: GetDevConnectionByVendorCode(0x1234); break;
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
