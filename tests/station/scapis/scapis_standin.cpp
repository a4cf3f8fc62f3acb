// A stand-in for the outside SCAPIs library, for tests only: it answers the
// entries the tool calls from a script the test sets, and records every call
// with its arguments. Never installed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define SCAPIS_STANDIN_BUILDING
#include "scapis_test_control.h"

#if defined(_WIN32)
// On Windows the exported entries use the __stdcall convention, so a caller that declares them
// __stdcall clears the arguments correctly; on other platforms the macro expands to nothing.
#define SCAPI_CALL __stdcall
#else
#define SCAPI_CALL
#endif

namespace {

// All scripted answers and the call record live in one value, so scapis_test_reset can restore
// every default at once by assigning a fresh Script.
struct Script {
  std::map<std::string, int> results;
  // One-shot results, consumed front first, that take priority over the standing result in
  // results.
  std::map<std::string, std::deque<int>> queued;
  int width = 160;
  int height = 160;
  // Indexed by finger 1 to 5, and index 0 is never read or written, because both the setter and
  // QueryEnrollAmount check that range.
  int counts[6] = {};
  // Never empty: the default holds one byte, and scapis_test_set_image replaces it only when given
  // at least one byte, so the modulo in FillImage never divides by zero.
  std::vector<unsigned char> image = std::vector<unsigned char>(1, 0x80);
  int page = 1;
  int templates = 0;
  std::string firmware = "SCAPIS STAND-IN";
  // One newline-terminated line per call, in call order.
  std::string record;
};

// Guards g_script. Every exported function takes it first, so the helpers below assume the caller
// already holds it.
std::mutex g_mutex;
Script g_script;
// The handle PSOpenDeviceEx writes: the address of a byte of ours.
unsigned char g_device;
// Only ever compared, never dereferenced, so Handle can print H when the tool passes back the
// value PSOpenDeviceEx wrote.
void* const kHandle = &g_device;

// With PSGetImage queued as {2, 0} and its standing result set to 9, four calls return 2, 0, 9 and
// 9.
int ResultOf(const char* entry) {
  const std::string name(entry);
  auto queue = g_script.queued.find(name);
  if (queue != g_script.queued.end() && !queue->second.empty()) {
    const int result = queue->second.front();
    queue->second.pop_front();
    return result;
  }
  auto standing = g_script.results.find(name);
  if (standing != g_script.results.end()) return standing->second;
  // With nothing scripted, an entry whose name starts with PS returns 0 and any other entry
  // returns 1, which are the success values the output-filling entries below test for.
  return std::strncmp(entry, "PS", 2) == 0 ? 0 : 1;
}

std::string Handle(const void* handle) { return handle == kHandle ? "H" : handle == nullptr ? "null" : "h?"; }
std::string Pointer(const void* p) { return p == nullptr ? "null" : "ptr"; }
std::string Number(long long v) { return std::to_string(v); }
std::string Address(std::uint32_t a) {
  char text[16];
  // The widest value, 0xffffffff, is ten characters, which fits in 16 bytes with its terminator.
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(a));
  return text;
}
std::string Wide(const wchar_t* text) {
  if (text == nullptr) return "null";
  std::string out = "\"";
  // Any character at or above 0x80 becomes '?', so the record stays ASCII whatever the width of
  // wchar_t.
  for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out + "\"";
}

// Record("PSEmpty", {"H", "0x0"}) appends "PSEmpty(H,0x0)\n".
void Record(const char* entry, std::initializer_list<std::string> args) {
  std::string line = entry;
  line += '(';
  bool first = true;
  for (const auto& arg : args) {
    if (!first) line += ',';
    line += arg;
    first = false;
  }
  g_script.record += line + ")\n";
}

void FillImage(unsigned char* out) {
  // Both sides are widened before they are multiplied, so large scripted sizes are not multiplied
  // in int.
  const std::size_t size = static_cast<std::size_t>(g_script.width) * static_cast<std::size_t>(g_script.height);
  // Tiles the scripted bytes: with 3 bytes and a 160 x 160 size, byte i gets image[i % 3]. The
  // caller's buffer must hold width x height bytes.
  for (std::size_t i = 0; i < size; ++i) out[i] = g_script.image[i % g_script.image.size()];
}

}  // namespace

extern "C" {

SCAPIS_TEST_API void scapis_test_reset(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script = Script{};
}

SCAPIS_TEST_API void scapis_test_set_result(const char* entry, int result) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The entry is turned into a std::string, so it must be a non-null C string; a later call
  // replaces the earlier result.
  g_script.results[entry] = result;
}

SCAPIS_TEST_API void scapis_test_queue_results(const char* entry, const int* results, int count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Appends to any results already queued rather than replacing them; a count of zero or less adds
  // nothing.
  for (int i = 0; i < count; ++i) g_script.queued[entry].push_back(results[i]);
}

SCAPIS_TEST_API void scapis_test_set_size(int width, int height) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.width = width;
  g_script.height = height;
}

SCAPIS_TEST_API void scapis_test_set_enroll_count(int finger, int count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A finger outside 1 to 5 is silently ignored.
  if (finger >= 1 && finger <= 5) g_script.counts[finger] = count;
}

SCAPIS_TEST_API void scapis_test_set_image(const unsigned char* pixels, int length) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (pixels != nullptr && length > 0) g_script.image.assign(pixels, pixels + length);
}

SCAPIS_TEST_API void scapis_test_set_search_page(int page) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.page = page;
}

SCAPIS_TEST_API void scapis_test_set_template_count(int count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_script.templates = count;
}

SCAPIS_TEST_API void scapis_test_set_firmware(const char* text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Null becomes empty text, so GetFirmwareVersion then fills every requested byte with '\0'.
  g_script.firmware = text != nullptr ? text : "";
}

// Returns the full length even when the copy is cut: with a 25-byte record and capacity 10, it
// copies 9 bytes and a terminator and returns 25. Calling it with null and 0 gives the size to
// allocate.
SCAPIS_TEST_API int scapis_test_record(char* out, int capacity) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (out != nullptr && capacity > 0) {
    const std::size_t copied = std::min(g_script.record.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(out, g_script.record.data(), copied);
    out[copied] = '\0';
  }
  return static_cast<int>(g_script.record.size());
}

// ---- The entries the tool calls ---------------------------------------------

SCAPIS_TEST_API int SCAPI_CALL CheckConnection(const wchar_t* vendor, const wchar_t* product) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("CheckConnection", {Wide(vendor), Wide(product)});
  return ResultOf("CheckConnection");
}

SCAPIS_TEST_API int SCAPI_CALL PSOpenDeviceEx(void** handle, int a, int b, int c, int d, int e) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("PSOpenDeviceEx", {Pointer(handle), Number(a), Number(b), Number(c), Number(d), Number(e)});
  // The handle is written before the result is chosen, so it is written even when the open is
  // scripted to fail.
  if (handle != nullptr) *handle = kHandle;
  return ResultOf("PSOpenDeviceEx");
}

SCAPIS_TEST_API int SCAPI_CALL PSCloseDeviceEx(void* handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("PSCloseDeviceEx", {Handle(handle)});
  return ResultOf("PSCloseDeviceEx");
}

SCAPIS_TEST_API int SCAPI_CALL PSGenBinImage(void* handle, std::uint32_t address, int stage) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("PSGenBinImage", {Handle(handle), Address(address), Number(stage)});
  return ResultOf("PSGenBinImage");
}

SCAPIS_TEST_API int SCAPI_CALL GetFirmwareVersion(void* handle, int offset, int length, char* out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("GetFirmwareVersion", {Handle(handle), Number(offset), Number(length), Pointer(out)});
  const int result = ResultOf("GetFirmwareVersion");
  // These entries succeed when the low byte is 1. With 15 bytes of text, offset 10 and length 8,
  // the tool gets 5 characters followed by 3 zeros.
  if ((result & 0xFF) == 1 && out != nullptr && length > 0) {
    for (int i = 0; i < length; ++i) {
      const std::size_t at = static_cast<std::size_t>(offset + i);
      out[i] = at < g_script.firmware.size() ? g_script.firmware[at] : '\0';
    }
  }
  return result;
}

SCAPIS_TEST_API int SCAPI_CALL QuerySize(void* handle, int* width, int* height) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("QuerySize", {Handle(handle), Pointer(width), Pointer(height)});
  // Sizes are written whatever result is scripted.
  if (width != nullptr) *width = g_script.width;
  if (height != nullptr) *height = g_script.height;
  return ResultOf("QuerySize");
}

SCAPIS_TEST_API int SCAPI_CALL QueryEnrollAmount(void* handle, int finger, int* count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("QueryEnrollAmount", {Handle(handle), Number(finger), Pointer(count)});
  // A finger outside 1 to 5 reports 0.
  if (count != nullptr) *count = finger >= 1 && finger <= 5 ? g_script.counts[finger] : 0;
  return ResultOf("QueryEnrollAmount");
}

SCAPIS_TEST_API int SCAPI_CALL GetCurrentImage(void* handle, unsigned char* image) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("GetCurrentImage", {Handle(handle), Pointer(image)});
  const int result = ResultOf("GetCurrentImage");
  if ((result & 0xFF) == 1 && image != nullptr) FillImage(image);
  return result;
}

SCAPIS_TEST_API int SCAPI_CALL PSGetImage(void* handle, std::uint32_t address) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("PSGetImage", {Handle(handle), Address(address)});
  return ResultOf("PSGetImage");
}

SCAPIS_TEST_API int SCAPI_CALL PSUpImage(void* handle, std::uint32_t address, unsigned char* image, int* length) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("PSUpImage", {Handle(handle), Address(address), Pointer(image), Pointer(length)});
  const int result = ResultOf("PSUpImage");
  // PS entries count as successful only on exactly 0, with no masking. length reports the width x
  // height bytes that FillImage wrote.
  if (result == 0 && image != nullptr) FillImage(image);
  if (result == 0 && length != nullptr) *length = g_script.width * g_script.height;
  return result;
}

SCAPIS_TEST_API int SCAPI_CALL PSGenChar(void* handle, std::uint32_t address, int buffer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("PSGenChar", {Handle(handle), Address(address), Number(buffer)});
  return ResultOf("PSGenChar");
}

SCAPIS_TEST_API int SCAPI_CALL PSStoreChar(void* handle, std::uint32_t address, int buffer, int finger) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("PSStoreChar", {Handle(handle), Address(address), Number(buffer), Number(finger)});
  return ResultOf("PSStoreChar");
}

SCAPIS_TEST_API int SCAPI_CALL PSSearch(void* handle, std::uint32_t address, int buffer, int start, int count,
                                        int* page, int* score) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("PSSearch", {Handle(handle), Address(address), Number(buffer), Number(start), Number(count), Pointer(page),
                      Pointer(score)});
  const int result = ResultOf("PSSearch");
  if (result == 0 && page != nullptr) *page = g_script.page;
  // The score is always 100; only the page can be scripted.
  if (result == 0 && score != nullptr) *score = 100;
  return result;
}

SCAPIS_TEST_API int SCAPI_CALL PSTemplateNum(void* handle, std::uint32_t address, int* count) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("PSTemplateNum", {Handle(handle), Address(address), Pointer(count)});
  const int result = ResultOf("PSTemplateNum");
  if (result == 0 && count != nullptr) *count = g_script.templates;
  return result;
}

SCAPIS_TEST_API int SCAPI_CALL PSEmpty(void* handle, std::uint32_t address) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Record("PSEmpty", {Handle(handle), Address(address)});
  return ResultOf("PSEmpty");
}

}  // extern "C"
