// The size queries: they ask the reader for its image size and set the
// library geometry that every image transfer uses.
#include "fingerprint/size_queries.h"

#include "dactyllink/dactyllink.h"
#include "abi/export_guard.h"
#include "imaging/sensor_geometry.h"
#include "transport/polled_exchange.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CMD_QUERY_SIZE, protocol::CODE_ERROR, protocol::CODE_OK, protocol::CommandBlock, protocol::StatusBlock,
    protocol::kTimeout3;

namespace {

// The value of reply byte 4 that means two-byte pixels; any other value is taken as one byte per
// pixel.
constexpr std::uint8_t kSixteenBitFormat = 2;

struct ReportedSize {
  int width = 0;
  int height = 0;
  int bytes_per_pixel = 1;  // 2 when the reader reports 16-bit pixels
};

// How a query turns the reported size into the library geometry.
enum class Store { AsReported, SixteenBit, KeepPixelDepth, DoubledKeepPixelDepth };

// kept_depth is read before any set_geometry call, so KeepPixelDepth keeps the previous depth. For
// example, a report of 100×120 with a stored depth of 2 under DoubledKeepPixelDepth stores 200×240
// at depth 2.
ImageGeometry stored_geometry(const ReportedSize& size, Store store) {
  const int kept_depth = current_geometry().bytes_per_pixel;
  switch (store) {
    case Store::AsReported: return {size.width, size.height, size.bytes_per_pixel};
    case Store::SixteenBit: return {size.width, size.height, 2};
    case Store::KeepPixelDepth: return {size.width, size.height, kept_depth};
    case Store::DoubledKeepPixelDepth: return {2 * size.width, 2 * size.height, kept_depth};
  }
  return {};
}

// Width and height come from single bytes 2 and 3 of the reply, so each lies in 0..255. `size` is
// filled only when the poll reaches OK, and the poll clears the cancel flag first.
bool ask_size(void* handle, ReportedSize& size) {
  PollSpec exchange;
  exchange.handle = handle;
  exchange.command = CommandBlock(CMD_QUERY_SIZE, 0);
  exchange.timeout_seconds = kTimeout3;
  exchange.log_name = "QuerySize";
  exchange.clear_cancel = true;
  exchange.on_ok = [&](const StatusBlock& reply) {
    size.width = reply.byte(2);
    size.height = reply.byte(3);
    size.bytes_per_pixel = reply.byte(4) == kSixteenBitFormat ? 2 : 1;
    return static_cast<int>(CODE_OK);
  };
  return PolledExchange(exchange) == CODE_OK;
}

unsigned char query_size(void* handle, Store store, int* width, int* height, unsigned char* bytes_per_pixel) {
  // Null width or height is refused before anything is sent; bytes_per_pixel is optional here.
  if (width == nullptr || height == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&] {
    ReportedSize size;
    if (!ask_size(handle, size)) return static_cast<unsigned char>(CODE_ERROR);
    // The geometry moves only after a successful query. The caller is still handed the reported
    // width and height, so under DoubledKeepPixelDepth it gets half the stored size on each side.
    set_geometry(stored_geometry(size, store));
    *width = size.width;
    *height = size.height;
    if (bytes_per_pixel != nullptr) *bytes_per_pixel = static_cast<unsigned char>(size.bytes_per_pixel);
    return static_cast<unsigned char>(CODE_OK);
  });
}

}  // namespace

// Never calls set_geometry, so the library geometry stays as it was.
std::optional<ImageGeometry> ask_reader_geometry(void* handle) {
  ReportedSize size;
  if (!ask_size(handle, size)) return std::nullopt;
  return stored_geometry(size, Store::AsReported);
}

std::optional<ImageGeometry> query_size_for_caller(void* handle) {
  ReportedSize size;
  if (!ask_size(handle, size)) return std::nullopt;
  // The caller is handed the reported width and height but not the depth, so the depth in force is
  // kept.
  const ImageGeometry handed_out = stored_geometry(size, Store::KeepPixelDepth);
  set_geometry(handed_out);
  return handed_out;
}

}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

// Stores the pixel depth as the reader reported it.
DL_API unsigned char DL_CALL QuerySize(int* width, int* height) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return query_size(CurrentReader().handle(), Store::AsReported, width, height, nullptr);
  });
}

// Forces two bytes per pixel whatever the reader reported.
DL_API unsigned char DL_CALL QuerySize_16(int* width, int* height) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return query_size(CurrentReader().handle(), Store::SixteenBit, width, height, nullptr);
  });
}

DL_API unsigned char DL_CALL QuerySizeEx(int* width, int* height, unsigned char* bytes_per_pixel) {
  // Unlike the internal query, this entry requires a place for the pixel depth.
  if (bytes_per_pixel == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return query_size(CurrentReader().handle(), Store::AsReported, width, height, bytes_per_pixel);
  });
}

// Uses the caller's handle instead of the current reader and keeps the stored pixel depth.
DL_API unsigned char DL_CALL QuerySizeWithHandle(DL_HANDLE handle, int* width, int* height) {
  return guarded<unsigned char>(
      CODE_ERROR, [&]() -> unsigned char { return query_size(handle, Store::KeepPixelDepth, width, height, nullptr); });
}

// Stores double the reported width and height, but hands the caller the reported values.
DL_API unsigned char DL_CALL QuerySizeWithHandle_16(DL_HANDLE handle, int* width, int* height) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return query_size(handle, Store::DoubledKeepPixelDepth, width, height, nullptr);
  });
}

}  // extern "C"
