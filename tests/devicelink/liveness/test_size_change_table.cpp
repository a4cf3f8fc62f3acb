// A reader that changes its size after the caller has asked for it: every
// export that reads an image into a caller's buffer, or uploads one from it,
// run after every call that asks the reader's size by itself. The caller's
// buffers are exactly one image of the caller's geometry, so ASan sees any
// byte read or written past them; the reader answers with pictures of its new
// size, and the exports refuse them.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dactyllink/dactyllink.h"
#include "fingerprint/procedure_slot.h"
#include "imaging/sensor_geometry.h"
#include "library_fixture.h"
#include "protocol/commands.h"
#include "protocol/frames.h"
#include "transport/transport_state.h"

namespace dactyl::test {
namespace {

using link::ImageGeometry;

constexpr ImageGeometry kCallerGeometry{40, 30, 1};  // 1,200 bytes
constexpr ImageGeometry kGrown{200, 200, 2};         // 80,000 bytes
constexpr ImageGeometry kShrunk{20, 15, 1};          // 300 bytes

enum class Change { Grows, Shrinks, Stays };

const ImageGeometry& reader_geometry_after(Change change) {
  switch (change) {
    case Change::Grows: return kGrown;
    case Change::Shrinks: return kShrunk;
    case Change::Stays: break;
  }
  return kCallerGeometry;
}

bool is_picture(std::uint8_t code) {
  switch (code) {
    case protocol::CMD_GET_RAW_IMAGE:
    case protocol::CMD_GET_CURRENT_IMAGE:
    case protocol::CMD_DUMP_FLASH_IMAGE:
    case protocol::CMD_GET_BUFFER_IMAGE:
    case protocol::CMD_FINGER_STATUS:
    case protocol::CMD_GET_IDENTIFY_IMAGE:
    case protocol::CMD_GET_ENROLL_IMAGE:
    case protocol::CMD_GET_VERIFY_IMAGE:
    case protocol::CMD_OUTPUT_BASE_IMAGE:
    case protocol::CMD_OUTPUT_CALIBRATION_IMAGE: return true;
    default: return false;
  }
}

// A reader of the KS type with vendor code 0x1234 whose size is `size`: it
// sends its whole picture whatever length was asked for (more than asked is
// a reply the host refuses, fewer a short one), and refuses an upload that is
// not one picture of its size.
std::function<ScriptedReply(const RecordedRequest&)> reader_of(const std::atomic<const ImageGeometry*>& size) {
  return [&size](const RecordedRequest& r) -> ScriptedReply {
    const ImageGeometry now = *size.load();
    if (r.direction == 0) return r.length == now.image_bytes() ? ScriptedReply{} : failed_reply();
    if (r.stage() == 1 && is_picture(r.code()) && r.length != protocol::StatusBlock::kSize) {
      if (now.image_bytes() > r.length) return fault_reply(ScriptedReply::Fault::Oversize);
      return data_reply(std::vector<std::uint8_t>(now.image_bytes(), 100));  // good base pixels too
    }
    switch (r.code()) {
      case protocol::CMD_QUERY_SIZE:
        return status_reply(r.code(), protocol::CODE_OK,
                            {static_cast<std::uint8_t>(now.width), static_cast<std::uint8_t>(now.height),
                             static_cast<std::uint8_t>(now.bytes_per_pixel)});
      case protocol::CMD_GET_FIRMWARE_VERSION: {
        std::vector<std::uint8_t> reply(129, 0);
        std::memcpy(reply.data() + 1, "DactylFW-KS-V1.00", 17);
        reply[1 + 9] = 'K';
        reply[1 + 10] = 'S';
        return data_reply(reply);
      }
      case protocol::CMD_PRODUCT_INFO: {
        std::vector<std::uint8_t> reply(64, 0);
        reply[0] = protocol::CMD_PRODUCT_INFO;
        reply[1] = protocol::CODE_OK;
        reply[2] = 0x34;
        reply[3] = 0x12;
        return data_reply(reply);
      }
      case protocol::CMD_CHECK_IDENTIFY_STATUS: return status_reply(r.code(), protocol::CODE_MATCH, {1});
      default: return status_reply(r.code(), protocol::CODE_OK);
    }
  };
}

// The calls that ask the reader's size by themselves. Procedures are waited
// for until their thread has ended. The SmartCard_ entries hand the size to
// their caller (`handed`), who sizes its buffers from it.
struct SizeAsker {
  const char* name;
  std::function<int(int* handed_width, int* handed_height)> call;
  int expected;
  bool hands_out_size = false;
};

void DL_CALL on_enroll(unsigned char*, unsigned char*) {}
void DL_CALL on_verify(unsigned char*, unsigned char*, unsigned char*) {}

bool procedures_idle() {
  return link::enrollment_slot().wait_until_idle(std::chrono::seconds(60)) &&
         link::verification_slot().wait_until_idle(std::chrono::seconds(60));
}

const std::vector<SizeAsker>& size_askers() {
  static const std::vector<SizeAsker> askers = {
      {"CheckDeviceConnection", [](int*, int*) { return CheckDeviceConnection(); }, DL_CODE_OK},
      {"CheckDeviceConnectionNoFwCheck", [](int*, int*) { return CheckDeviceConnectionNoFwCheck(); }, DL_CODE_OK},
      {"CheckDeviceConnectionWithFirmwareVer", [](int*, int*) { return CheckDeviceConnectionWithFirmwareVer(L"KS"); },
       DL_CODE_OK},
      {"DeviceConnection", [](int*, int*) { return DeviceConnection(L"kest", L"finger_module"); }, DL_CODE_OK},
      {"GetDevConnectionByVendorCode", [](int*, int*) { return GetDevConnectionByVendorCode(0x1234); }, DL_CODE_OK},
      {"OpenDevice", [](int*, int*) { return OpenDevice(); }, DL_CODE_OK},
      {"BeginVerifyProcedure",
       [](int*, int*) {
         const int started = BeginVerifyProcedure(on_verify);
         return procedures_idle() ? started : -1;
       },
       DL_CODE_OK},
      {"BeginEnrollmentProcedure",
       [](int*, int*) {
         const int started = BeginEnrollmentProcedure(1, 1, on_enroll);
         return procedures_idle() ? started : -1;
       },
       DL_CODE_OK},
      {"SmartCard_Verify",
       [](int* width, int* height) {
         const int started = SmartCard_Verify(width, height, on_verify);
         return procedures_idle() ? started : -1;
       },
       DL_CODE_OK, true},
      {"SmartCard_Enrollment",
       [](int* width, int* height) {
         const int started = SmartCard_Enrollment(1, 1, width, height, on_enroll);
         return procedures_idle() ? started : -1;
       },
       DL_CODE_OK, true},
  };
  return askers;
}

// The exports that fill a caller's image buffer or send from it, with their
// result when the picture is one of the caller's size and when it is refused.
struct ImageExport {
  const char* name;
  std::function<int(unsigned char* image)> call;
  int done;
  int refused;
};

DL_HANDLE current() { return link::DeviceHandle.load(); }

// One image of the geometry the caller's buffers are sized by in this row.
std::size_t caller_image_bytes = kCallerGeometry.image_bytes();

const std::vector<ImageExport>& image_exports() {
  static const std::vector<ImageExport> exports = {
      {"GetRawImage", [](unsigned char* b) { return GetRawImage(b); }, DL_CODE_OK, DL_CODE_ERROR},
      {"GetRawImageWithHandle", [](unsigned char* b) { return GetRawImageWithHandle(current(), b); }, DL_CODE_OK,
       DL_CODE_ERROR},
      {"GetCurrentImage", [](unsigned char* b) { return GetCurrentImage(b); }, DL_CODE_OK, DL_CODE_ERROR},
      {"GetCurrentImageWithHandle", [](unsigned char* b) { return GetCurrentImageWithHandle(current(), b); },
       DL_CODE_OK, DL_CODE_ERROR},
      {"DumpFlashImage", [](unsigned char* b) { return DumpFlashImage(b); }, DL_CODE_OK, DL_CODE_ERROR},
      {"DumpFlashImageWithHandle", [](unsigned char* b) { return DumpFlashImageWithHandle(current(), b); }, DL_CODE_OK,
       DL_CODE_ERROR},
      {"SimpleGetImage",
       [](unsigned char* b) {
         int size = 0;
         const int result = SimpleGetImage(b, &size);
         return size == static_cast<int>(caller_image_bytes) ? result : -1;
       },
       0, DL_CODE_ERROR},
      {"SimpleGetImageWithHandle",
       [](unsigned char* b) {
         int size = 0;
         const int result = SimpleGetImageWithHandle(current(), b, &size);
         return size == static_cast<int>(caller_image_bytes) ? result : -1;
       },
       0, DL_CODE_ERROR},
      {"SimpleGetFingerprint", [](unsigned char* b) { return SimpleGetFingerprint(b); }, 1, 251},
      {"GetIdentifyImage", [](unsigned char* b) { return GetIdentifyImage(b); }, DL_CODE_OK, DL_CODE_ERROR},
      {"GetEnrollImage", [](unsigned char* b) { return GetEnrollImage(b); }, DL_CODE_OK, DL_CODE_ERROR},
      {"GetVerifyImage", [](unsigned char* b) { return GetVerifyImage(b); }, DL_CODE_OK, DL_CODE_ERROR},
      {"OutputBaseImage", [](unsigned char* b) { return OutputBaseImage(b); }, DL_CODE_OK, DL_CODE_ERROR},
      {"OutputBaseImageWithHandle", [](unsigned char* b) { return OutputBaseImageWithHandle(current(), b); },
       DL_CODE_OK, DL_CODE_ERROR},
      {"OutputCalibrationImage", [](unsigned char* b) { return OutputCalibrationImage(b, 1); }, DL_CODE_OK,
       DL_CODE_ERROR},
      {"OutputCalibrationImageWithHandle",
       [](unsigned char* b) { return OutputCalibrationImageWithHandle(current(), b, 1); }, DL_CODE_OK, DL_CODE_ERROR},
      {"SimpleSentImage", [](unsigned char* b) { return SimpleSentImage(b); }, DL_CODE_OK, DL_CODE_ERROR},
      {"RegModuleEx", [](unsigned char* b) { return RegModuleEx(current(), 1, b); }, DL_CODE_OK, DL_CODE_ERROR},
      {"DoIdentifyRequestEx",
       [](unsigned char* b) {
         unsigned char finger = 0;
         return DoIdentifyRequestEx(&finger, b);
       },
       DL_CODE_MATCH, DL_CODE_ERROR},
  };
  return exports;
}

struct Row {
  std::size_t image_export;
  std::size_t asker;
  Change change;
};

// One export's rows: every call that asks the size × each change.
std::vector<Row> rows_of(std::size_t image_export) {
  std::vector<Row> rows;
  for (std::size_t a = 0; a < size_askers().size(); ++a)
    for (Change change : {Change::Grows, Change::Shrinks, Change::Stays}) rows.push_back({image_export, a, change});
  return rows;
}

std::string row_name(const Row& row) {
  static const char* kChange[] = {"Grows", "Shrinks", "Stays"};
  return std::string(image_exports()[row.image_export].name) + "_after_" + size_askers()[row.asker].name + "_" +
         kChange[static_cast<int>(row.change)];
}

class ReaderChangesSize : public ClockedLibraryTest, public ::testing::WithParamInterface<std::size_t> {
 protected:
  // One row: a fresh reader the caller has asked the size of, the change of
  // size, the call that asks the size by itself, then the export.
  void run(const Row& row) {
    const ImageExport& image_export = image_exports()[row.image_export];
    const SizeAsker& asker = size_askers()[row.asker];
    const ImageGeometry& changed = reader_geometry_after(row.change);

    reader_size_.store(&kCallerGeometry);
    auto& device = connect_scripted();
    device.set_responder(reader_of(reader_size_));

    // The caller asks for the size and makes its buffer from the answer.
    int width = 0, height = 0;
    unsigned char depth = 0;
    ASSERT_EQ(QuerySizeEx(&width, &height, &depth), DL_CODE_OK);
    std::vector<unsigned char> image(static_cast<std::size_t>(width) * height * depth, 0x5A);
    ASSERT_EQ(image.size(), kCallerGeometry.image_bytes());

    reader_size_.store(&changed);
    int handed_width = -1, handed_height = -1;
    ASSERT_EQ(asker.call(&handed_width, &handed_height), asker.expected);
    ImageGeometry caller = kCallerGeometry;
    if (asker.hands_out_size) {
      // The caller sizes its buffer from what it was handed (at the pixel
      // depth it knows), and the library transfers that size.
      caller = {handed_width, handed_height, depth};
      image.assign(caller.image_bytes(), 0x5A);
    }
    caller_image_bytes = caller.image_bytes();
    EXPECT_EQ(link::current_geometry(), caller) << "the library sizes transfers by another size than the caller's";

    const std::size_t before = device.requests().size();
    const int result = image_export.call(image.data());
    EXPECT_EQ(result, changed == caller ? image_export.done : image_export.refused);

    // Every picture the export asked for or sent is one of the caller's size.
    const auto requests = device.requests();
    bool moved_a_picture = false;
    for (std::size_t i = before; i < requests.size(); ++i) {
      const RecordedRequest& r = requests[i];
      const bool picture =
          r.direction == 0 || (r.stage() == 1 && is_picture(r.code()) && r.length != protocol::StatusBlock::kSize);
      if (!picture) continue;
      moved_a_picture = true;
      EXPECT_EQ(r.length, caller.image_bytes()) << "command " << int(r.code()) << " stage " << int(r.stage());
    }
    EXPECT_TRUE(moved_a_picture);
  }

  // The size the reader reports and sends its pictures at; it outlives every
  // row's reader.
  std::atomic<const ImageGeometry*> reader_size_{&kCallerGeometry};

  void end_row() {
    EXPECT_TRUE(procedures_idle());
    link::CloseCurrentReader();
    devices_.clear();
    link::reset_geometry();
  }
};

// Rows: export × call that asks the size itself × the reader grows, shrinks,
// or (to show the rows refuse for the size alone) keeps its size. One test an
// export, so the rows run side by side.
TEST_P(ReaderChangesSize, NoExportGoesPastTheCallersBufferAndAPictureOfAnotherSizeIsRefused) {
  for (const Row& row : rows_of(GetParam())) {
    SCOPED_TRACE(row_name(row));
    run(row);
    end_row();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryImageExport, ReaderChangesSize, ::testing::Range<std::size_t>(0, image_exports().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(image_exports()[info.param].name);
                         });

}  // namespace
}  // namespace dactyl::test
