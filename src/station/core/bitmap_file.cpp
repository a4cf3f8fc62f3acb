/*
 * Converts between a buffer of one-byte grey pixels, stored top row first, and an uncompressed
 * 8-bit bitmap file. SaveBitmap builds the whole file in memory and hands it to
 * WriteFileAtomically: a 14-byte file header, a 40-byte information header, a 256-entry grey
 * palette, then the rows bottom first, each padded to a multiple of four bytes. ReadBmpPixels
 * reads the file through ReadRegularFile, capped at what such an image with its headers can need.
 * It checks the headers against the caller's width and height, then copies each stored row into
 * place, flipping bottom-up files. The little-endian helpers Put16, Put32, Get16 and Get32 encode
 * and decode every header field.
 */
#include "station/core/bitmap_file.h"

#include "station/core/atomic_file.h"
#include "station/core/bounded_file.h"
#include "station/core/text.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace dactyl::station {
namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
// Each of the 256 grey levels takes four bytes in the palette: blue, green, red, then a zero byte.
constexpr int kPaletteSize = 256 * 4;
constexpr int kPixelOffset = kFileHeaderSize + kInfoHeaderSize + kPaletteSize;  // 1078

// Rounds the width up to a multiple of four, in 64-bit so that large widths cannot overflow. For
// example, width 5 gives (5+3)/4*4 = 8, and width 8 stays 8.
std::int64_t RowStride(int width) { return (static_cast<std::int64_t>(width) + 3) / 4 * 4; }

// Little-endian, low byte first: 0x0436 is written as 0x36 then 0x04.
void Put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// Reassembles four little-endian bytes; the caller must make sure all four lie inside the buffer.
std::uint32_t Get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool SaveBitmap(const unsigned char* pixels, int width, int height, const std::string& path) {
  // Rejected before any size arithmetic, so the stride and the image size below are always
  // positive.
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  const std::int64_t stride = RowStride(width);
  const std::int64_t imageSize = stride * height;
  // Every size field is written as 32 bits; keeping the file within the signed 32-bit range keeps
  // those fields valid when they are read back as signed values.
  if (kPixelOffset + imageSize > std::numeric_limits<std::int32_t>::max()) return false;

  std::string file;
  // Reserving the exact final size lets every append below run without reallocating.
  file.reserve(static_cast<std::size_t>(kPixelOffset + imageSize));
  // File header.
  file.append("BM", 2);
  Put32(file, static_cast<std::uint32_t>(kPixelOffset + imageSize));
  Put32(file, 0);
  Put32(file, kPixelOffset);
  // Information header.
  Put32(file, kInfoHeaderSize);
  Put32(file, static_cast<std::uint32_t>(width));
  // A positive height makes the file bottom-up, which is why the row loop below starts at the
  // caller's last row.
  Put32(file, static_cast<std::uint32_t>(height));  // positive: bottom row first
  Put16(file, 1);
  Put16(file, 8);
  Put32(file, 0);  // uncompressed
  // The image size counts the padding as well, stride times height.
  Put32(file, static_cast<std::uint32_t>(imageSize));
  Put32(file, 0);  // resolutions: not given
  Put32(file, 0);
  Put32(file, 256);
  Put32(file, 0);
  // Grey ramp: blue, green, red, 0.
  for (int i = 0; i < 256; ++i) {
    const char v = static_cast<char>(i);
    file += v;
    file += v;
    file += v;
    file += '\0';
  }
  // Zero bytes that bring each row up to the stride; width 5 gets 3 of them.
  const std::string padding(static_cast<std::size_t>(stride - width), '\0');
  for (int row = height - 1; row >= 0; --row) {
    // The caller's buffer has no padding, so a row starts at row * width; the padding is appended
    // separately.
    file.append(reinterpret_cast<const char*>(pixels) + static_cast<std::int64_t>(row) * width,
                static_cast<std::size_t>(width));
    file += padding;
  }

  return WriteFileAtomically(path, file, "Bitmap");
}

int ReadBmpPixels(const std::string& path, unsigned char* out, int width, int height, std::string* why) {
  // Sends the reason to `why` when it is given, else to Warn(), and always returns -1, so each
  // check can simply return fail(...).
  const auto fail = [&](const std::string& reason) {
    if (why != nullptr) {
      *why = reason;
    } else {
      Warn("Bitmap " + path + " cannot be read (" + reason + ")");
    }
    return -1;
  };
  if (out == nullptr || width <= 0 || height <= 0) return fail("no image of that size is expected");
  const std::int64_t stride = RowStride(width);
  // The padded pixel area the file must hold; it also sets the read cap together with
  // kBitmapHeaderAllowance.
  const std::int64_t pixelBytes = stride * height;
  // A regular file, never through a link, never more than such an image with
  // its headers can take.
  const FileReadResult read = ReadRegularFile(path, kBitmapHeaderAllowance + pixelBytes);
  // Missing, Refused and Unreadable all end here, passing on ReadRegularFile's own reason.
  if (read.status != FileReadStatus::Read) return fail(read.reason);
  const std::string& file = read.bytes;

  // At least 54 bytes must be present, because the header fields below are read at offsets up to
  // 33 before anything else is checked.
  if (static_cast<std::int64_t>(file.size()) < kFileHeaderSize + kInfoHeaderSize)
    return fail("it is too short for a bitmap");
  const auto* header = reinterpret_cast<const unsigned char*>(file.data());
  const unsigned char* info = header + kFileHeaderSize;
  const std::uint32_t pixelOffset = Get32(header + 10);
  const std::uint32_t infoSize = Get32(info);
  const auto fileWidth = static_cast<std::int32_t>(Get32(info + 4));
  // The height is signed; a negative height marks a top-down file.
  const auto fileHeight = static_cast<std::int32_t>(Get32(info + 8));
  if (header[0] != 'B' || header[1] != 'M') return fail("it is not a bitmap");
  // A larger information header is accepted; there must be one plane, 8 bits per pixel and
  // compression 0. The palette is never read.
  if (infoSize < kInfoHeaderSize || Get16(info + 12) != 1 || Get16(info + 14) != 8 || Get32(info + 16) != 0)
    return fail("it is not an uncompressed 8-bit bitmap");
  const bool topDown = fileHeight < 0;
  // Negated in 64-bit, so the most negative 32-bit height does not overflow.
  const std::int64_t rows = topDown ? -static_cast<std::int64_t>(fileHeight) : fileHeight;
  // The size must match exactly; a 256 x -360 file matches a request for 256 x 360.
  if (fileWidth != width || rows != height) {
    return fail("it holds " + std::to_string(fileWidth) + " x " + std::to_string(rows) + " pixels, not the sensor's " +
                std::to_string(width) + " x " + std::to_string(height));
  }
  // The pixels must start after both headers, and the whole padded pixel area must lie within the
  // bytes actually read.
  if (pixelOffset < kFileHeaderSize + infoSize ||
      static_cast<std::int64_t>(pixelOffset) + pixelBytes > static_cast<std::int64_t>(file.size()))
    return fail("it is shorter than its header says");

  const char* data = file.data() + pixelOffset;
  for (int row = 0; row < height; ++row) {
    // In a bottom-up file of height 3, output row 0 comes from stored row 2. `out` is first
    // written here, after every check has passed, so a failure leaves it untouched.
    const int fileRow = topDown ? row : height - 1 - row;
    // The source advances by the padded stride, the destination by the unpadded width.
    std::memcpy(out + static_cast<std::int64_t>(row) * width, data + fileRow * stride, static_cast<std::size_t>(width));
  }
  return 0;
}

}  // namespace dactyl::station
