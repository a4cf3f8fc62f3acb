#include "station/core/bitmap_file.h"

#include "station/core/atomic_file.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstring>
#include <limits>

namespace dactyl::station {
namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kPaletteSize = 256 * 4;
constexpr int kPixelOffset = kFileHeaderSize + kInfoHeaderSize + kPaletteSize;  // 1078

std::int64_t RowStride(int width) { return (static_cast<std::int64_t>(width) + 3) / 4 * 4; }

void Put16(QByteArray& out, std::uint16_t v) {
  out.append(static_cast<char>(v & 0xFF));
  out.append(static_cast<char>(v >> 8));
}

void Put32(QByteArray& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.append(static_cast<char>((v >> shift) & 0xFF));
}

std::uint32_t Get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool SaveBitmap(const unsigned char* pixels, int width, int height, const QString& path) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  const std::int64_t stride = RowStride(width);
  const std::int64_t imageSize = stride * height;
  if (kPixelOffset + imageSize > std::numeric_limits<std::int32_t>::max()) return false;

  QByteArray file;
  file.reserve(static_cast<qsizetype>(kPixelOffset + imageSize));
  // File header.
  file.append("BM", 2);
  Put32(file, static_cast<std::uint32_t>(kPixelOffset + imageSize));
  Put32(file, 0);
  Put32(file, kPixelOffset);
  // Information header.
  Put32(file, kInfoHeaderSize);
  Put32(file, static_cast<std::uint32_t>(width));
  Put32(file, static_cast<std::uint32_t>(height));  // positive: bottom row first
  Put16(file, 1);
  Put16(file, 8);
  Put32(file, 0);  // uncompressed
  Put32(file, static_cast<std::uint32_t>(imageSize));
  Put32(file, 0);  // resolutions: not given
  Put32(file, 0);
  Put32(file, 256);
  Put32(file, 0);
  // Grey ramp: blue, green, red, 0.
  for (int i = 0; i < 256; ++i) {
    const char v = static_cast<char>(i);
    file.append(v).append(v).append(v).append('\0');
  }
  const QByteArray padding(static_cast<qsizetype>(stride - width), '\0');
  for (int row = height - 1; row >= 0; --row) {
    file.append(reinterpret_cast<const char*>(pixels) + static_cast<std::int64_t>(row) * width, width);
    file.append(padding);
  }

  return WriteFileAtomically(path, file, "Bitmap");
}

int ReadBmpPixels(const QString& path, unsigned char* out, int width, int height) {
  if (out == nullptr || width <= 0 || height <= 0) return -1;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;

  unsigned char header[kFileHeaderSize + kInfoHeaderSize];
  if (file.read(reinterpret_cast<char*>(header), sizeof header) != static_cast<qint64>(sizeof header)) return -1;
  const unsigned char* info = header + kFileHeaderSize;
  const std::uint32_t pixelOffset = Get32(header + 10);
  const std::uint32_t infoSize = Get32(info);
  const auto fileWidth = static_cast<std::int32_t>(Get32(info + 4));
  const auto fileHeight = static_cast<std::int32_t>(Get32(info + 8));
  if (header[0] != 'B' || header[1] != 'M') return -1;
  if (infoSize < kInfoHeaderSize || Get16(info + 12) != 1 || Get16(info + 14) != 8 || Get32(info + 16) != 0) return -1;
  const bool topDown = fileHeight < 0;
  if (fileWidth != width || (topDown ? -static_cast<std::int64_t>(fileHeight) : fileHeight) != height) return -1;
  if (pixelOffset < kFileHeaderSize + infoSize) return -1;

  const std::int64_t stride = RowStride(width);
  if (file.size() < static_cast<std::int64_t>(pixelOffset) + stride * height) return -1;
  if (!file.seek(pixelOffset)) return -1;
  const QByteArray data = file.read(stride * height);
  if (data.size() != stride * height) return -1;

  for (int row = 0; row < height; ++row) {
    const int fileRow = topDown ? row : height - 1 - row;
    std::memcpy(out + static_cast<std::int64_t>(row) * width, data.constData() + fileRow * stride,
                static_cast<std::size_t>(width));
  }
  return 0;
}

}  // namespace dactyl::station
