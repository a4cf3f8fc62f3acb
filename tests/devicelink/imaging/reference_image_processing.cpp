/*
 * Reference versions of three image steps. FindDefects lists interior pixels of a base image whose
 * value falls outside 30..180. CorrectDefects replaces each listed pixel with the mean of its
 * nearest unlisted neighbours in the same row. Convert16To8 turns a little-endian 16-bit image
 * into 8 bits through a fixed pipeline: a finger mask from a brightness threshold, row levelling,
 * 3×3 smoothing, sharpening, a contrast stretch, inversion, and histogram equalisation of the
 * masked area. All arithmetic uses 64-bit values and clamps where a step can leave 0..65535.
 */
#include "reference_image_processing.h"

#include <algorithm>
#include <cstddef>

namespace dactyl::link::reference {
namespace {

using Value = std::int64_t;  // wide enough that no step can overflow

// Any bytes_per_pixel other than 1 is read as two little-endian bytes; for example, bytes 0x34,
// 0x12 give 0x1234 = 4660.
Value PixelAt(const std::vector<std::uint8_t>& image, int bytes_per_pixel, std::size_t index) {
  if (bytes_per_pixel == 1) return image[index];
  return image[2 * index] | (image[2 * index + 1] << 8);
}

// For one byte per pixel only the low byte of the value is kept; for two, bits above 16 are
// dropped.
void SetPixel(std::vector<std::uint8_t>& image, int bytes_per_pixel, std::size_t index, Value value) {
  if (bytes_per_pixel == 1) {
    image[index] = static_cast<std::uint8_t>(value);
  } else {
    image[2 * index] = static_cast<std::uint8_t>(value & 0xFF);
    image[2 * index + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  }
}

// Linear scan of the whole list, so each lookup costs one pass over the defects.
bool InList(const std::vector<DefectPixel>& defects, int row, int column) {
  for (const DefectPixel& d : defects) {
    if (d.row == row && d.column == column) return true;
  }
  return false;
}

}  // namespace

std::vector<DefectPixel> FindDefects(const ImageGeometry& geometry, const std::vector<std::uint8_t>& base_image) {
  std::vector<DefectPixel> defects;
  for (int row = 0; row < geometry.height; ++row) {
    for (int column = 0; column < geometry.width; ++column) {
      // A two-pixel border on every side is never inspected, so images under five rows or columns
      // yield no defects.
      if (row < 2 || row > geometry.height - 3 || column < 2 || column > geometry.width - 3) continue;
      const Value v =
          PixelAt(base_image, geometry.bytes_per_pixel, static_cast<std::size_t>(row) * geometry.width + column);
      // For two-byte pixels the full 16-bit value is compared, so any such value above 180 counts
      // as a defect.
      if (v < 30 || v > 180) defects.push_back({row, column});
    }
  }
  return defects;
}

// Neighbours are read from the unchanged input while results go to a copy, so a corrected pixel
// never feeds another correction. The image is replaced only when every defect succeeds.
int CorrectDefects(const std::vector<DefectPixel>& defects, const ImageGeometry& geometry,
                   std::vector<std::uint8_t>& image) {
  const int width = geometry.width;
  const int bpp = geometry.bytes_per_pixel;
  std::vector<std::uint8_t> work = image;
  for (const DefectPixel& d : defects) {
    const int y = d.row;
    const int x = d.column;
    if (y < 0 || y >= geometry.height || x < 0 || x >= width) continue;  // not in this image

    int right = -1;
    // The search skips neighbours that are themselves defects and never uses the two border
    // columns on either side.
    for (int c = x + 1; c < width - 2; ++c) {
      if (!InList(defects, y, c)) {
        right = c;
        break;
      }
    }
    int left = -1;
    for (int c = x - 1; c >= 2; --c) {
      if (!InList(defects, y, c)) {
        left = c;
        break;
      }
    }
    // With no usable neighbour the function returns -5 at once, the copy is discarded, and the
    // image stays as it came in.
    if (right < 0 && left < 0) return -5;
    // When only one side has a neighbour, it is used twice, so the mean equals that pixel.
    if (right < 0) right = left;
    if (left < 0) left = right;

    const std::size_t rowStart = static_cast<std::size_t>(y) * width;
    // Integer mean truncates: neighbours 100 and 101 give 100.
    const Value mean = (PixelAt(image, bpp, rowStart + right) + PixelAt(image, bpp, rowStart + left)) / 2;
    SetPixel(work, bpp, rowStart + x, mean);
  }
  image = work;
  return 0;
}

std::vector<std::uint8_t> Convert16To8(const std::vector<std::uint8_t>& image16, int width, int height) {
  const int w = width;
  const int h = height;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  // An empty image returns an empty vector before any division by width or height.
  if (n == 0) return {};
  auto at = [w](int y, int x) { return static_cast<std::size_t>(y) * w + x; };
  auto clampRow = [h](int y) { return std::clamp(y, 0, h - 1); };
  auto clampColumn = [w](int x) { return std::clamp(x, 0, w - 1); };

  std::vector<Value> W(n);
  for (std::size_t i = 0; i < n; ++i) W[i] = PixelAt(image16, 2, i);

  // Threshold from the complete 16 × 16 blocks.
  Value largestMean = 0;
  // Only complete 16×16 blocks count. If either dimension is below 16, largestMean stays 0 and T
  // is 0, so every positive pixel exceeds it.
  for (int by = 0; by < h / 16; ++by) {
    for (int bx = 0; bx < w / 16; ++bx) {
      Value sum = 0;
      for (int y = by * 16; y < by * 16 + 16; ++y) {
        for (int x = bx * 16; x < bx * 16 + 16; ++x) sum += W[at(y, x)];
      }
      largestMean = std::max(largestMean, sum / 256);
    }
  }
  // T is 30% of the brightest block mean, truncated; a mean of 1000 gives 300.
  const auto T = static_cast<Value>(static_cast<double>(largestMean) * 0.3);

  // Finger mask, one bit per pixel, least significant bit first.
  std::vector<std::uint8_t> mask((n + 7) / 8, 0);
  auto setMask = [&](int y, int x) {
    if (y < 0 || y >= h || x < 0 || x >= w) return;  // fall-back spans of tiny images
    const std::size_t i = at(y, x);
    mask[i / 8] = static_cast<std::uint8_t>(mask[i / 8] | (1u << (i % 8)));
  };
  auto inMask = [&](std::size_t i) { return ((mask[i / 8] >> (i % 8)) & 1u) != 0; };
  auto exceeds = [&](int y, int x) { return W[at(y, x)] > T; };

  // For each column, top is the first row that starts three consecutive above-threshold pixels and
  // bottom is the last row that ends such a run. Everything between them is masked.
  for (int x = 0; x < w; ++x) {
    int top = h - 3;
    for (int r = 0; r <= h - 3; ++r) {
      if (exceeds(r, x) && exceeds(r + 1, x) && exceeds(r + 2, x)) {
        top = r;
        break;
      }
    }
    int bottom = 2;
    for (int r = h - 1; r >= 2; --r) {
      if (exceeds(r, x) && exceeds(r - 1, x) && exceeds(r - 2, x)) {
        bottom = r;
        break;
      }
    }
    if (top < bottom) {
      for (int r = top; r <= bottom; ++r) setMask(r, x);
    }
  }
  // Rows are scanned the same way, and the mask is the union of the column spans and the row
  // spans.
  for (int y = 0; y < h; ++y) {
    int left = w - 3;
    for (int c = 0; c <= w - 3; ++c) {
      if (exceeds(y, c) && exceeds(y, c + 1) && exceeds(y, c + 2)) {
        left = c;
        break;
      }
    }
    int right = 2;
    for (int c = w - 1; c >= 2; --c) {
      if (exceeds(y, c) && exceeds(y, c - 1) && exceeds(y, c - 2)) {
        right = c;
        break;
      }
    }
    if (left < right) {
      for (int c = left; c <= right; ++c) setMask(y, c);
    }
  }

  // Row levelling.
  std::vector<Value> rowMean(h);
  // Row means include every pixel, masked or not.
  for (int y = 0; y < h; ++y) {
    Value sum = 0;
    for (int x = 0; x < w; ++x) sum += W[at(y, x)];
    rowMean[y] = sum / w;
  }
  // The reference is the mean of a five-row window centred on y, moved inward at the edges. Only
  // masked pixels shift by reference minus their row mean; a row mean of 500 against a reference
  // of 520 adds 20.
  for (int y = 0; y < h; ++y) {
    int lo = y - 2;
    int hi = y + 2;
    if (y == 0 || y == 1) {
      lo = 0;
      hi = 4;
    } else if (y == h - 2 || y == h - 1) {
      lo = h - 5;
      hi = h - 1;
    }
    if (h < 5) {  // fewer than five rows: all of them
      lo = 0;
      hi = h - 1;
    }
    Value sum = 0;
    for (int r = lo; r <= hi; ++r) sum += rowMean[r];
    const Value reference = sum / (hi - lo + 1);
    for (int x = 0; x < w; ++x) {
      if (!inMask(at(y, x))) continue;
      W[at(y, x)] = std::clamp<Value>(W[at(y, x)] + reference - rowMean[y], 0, 65535);
    }
  }

  // Smoothing.
  std::vector<Value> before = W;
  // A 3×3 box mean over the copy in before, with edges repeated by clamping, applied to every
  // pixel.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Value sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) sum += before[at(clampRow(y + dy), clampColumn(x + dx))];
      }
      W[at(y, x)] = sum / 9;
    }
  }

  // Sharpening.
  before = W;
  // 9×centre minus the eight neighbours leaves flat areas unchanged (9c−8c=c) and amplifies local
  // differences, clamped to 0..65535.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Value neighbours = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (dy != 0 || dx != 0) neighbours += before[at(clampRow(y + dy), clampColumn(x + dx))];
        }
      }
      W[at(y, x)] = std::clamp<Value>(9 * before[at(y, x)] - neighbours, 0, 65535);
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    if (!inMask(i)) W[i] = 0;
  }

  // Contrast stretch.
  std::vector<Value> bins(4096, 0);
  Value N = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (inMask(i) && W[i] > 0) {
      ++bins[std::min<Value>(W[i] >> 2, 4095)];
      ++N;
    }
  }
  // With no counted pixel everything becomes 0 here, so after inversion and equalisation every
  // output pixel is 255.
  if (N == 0) {
    std::fill(W.begin(), W.end(), 0);
  } else {
    // k is 2% of N, truncated. low and high are the lower edges of the bins where the count from
    // each end first exceeds k, which clips about 2% at each end.
    const Value k = N * 2 / 100;
    Value low = 0;
    Value running = 0;
    for (int b = 0; b < 4096; ++b) {
      running += bins[b];
      if (running > k) {
        low = static_cast<Value>(b) << 2;
        break;
      }
    }
    Value high = 0;
    running = 0;
    for (int b = 4095; b >= 0; --b) {
      running += bins[b];
      if (running > k) {
        high = static_cast<Value>(b) << 2;
        break;
      }
    }
    // Example: low 400, high 2000, v 1200 gives 800×255/1600 = 127. If low is not below high,
    // every pixel becomes 0.
    for (Value& v : W) {
      if (low < high) {
        if (v > high) {
          v = 255;
        } else if (v < low) {
          v = 0;
        } else {
          v = (v - low) * 255 / (high - low);
        }
      } else {
        v = 0;
      }
    }
  }

  // Values are 0..255 here, so inversion stays in range. Unmasked pixels, zero until now, end as
  // 255.
  for (Value& v : W) v = 255 - v;

  // Equalise the finger area.
  std::vector<Value> C(256, 0);
  // Equalisation maps each masked value v to C[v]×255/C[255]. For example, with 100 masked pixels
  // of which 40 are at most 128, the value 128 becomes 102.
  for (std::size_t i = 0; i < n; ++i) {
    if (inMask(i)) ++C[W[i]];
  }
  for (int v = 1; v < 256; ++v) C[v] += C[v - 1];
  for (std::size_t i = 0; i < n; ++i) {
    if (inMask(i)) W[i] = C[255] == 0 ? 0 : C[W[i]] * 255 / C[255];
  }

  std::vector<std::uint8_t> out(n);
  // Every value is already within 0..255, so the mask only narrows the type.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(W[i] & 0xFF);
  return out;
}

}  // namespace dactyl::link::reference
