#include "fingerprint/display_conversion.h"

#include <algorithm>
#include <array>
#include <limits>

namespace dactyl::link {
namespace {

constexpr std::size_t kBlockSize = 16;          // threshold blocks are 16 × 16 pixels
constexpr double kThresholdFactor = 0.3;        // of the brightest block mean
constexpr int kRunLength = 3;                   // finger edge: three exceeding pixels in a row
constexpr int kLevelWindow = 5;                 // rows averaged for the level reference
constexpr std::uint32_t kStretchShift = 2;      // stretch histogram bin = value >> 2
constexpr std::uint32_t kStretchBins = 4096;    // ... capped at the last bin
constexpr std::uint64_t kStretchTailPercent = 2;
constexpr std::uint32_t kMaxLevelled = std::numeric_limits<std::uint16_t>::max();

// Every sharpened value from here up lands in the last stretch bin and is above any `high`
// the stretch can pick (at most 4095 << 2), so it becomes 255 exactly like the value itself
// would. Keeping values below this bound lets a dense table cover all of them.
constexpr std::uint32_t kValueLimit = kStretchBins << kStretchShift;  // 16384
constexpr std::size_t kUncounted = kValueLimit;  // counter slot for pixels outside the finger

}  // namespace

void DisplayConverter::prepare(std::size_t width, std::size_t height) {
  const std::size_t n = width * height;
  if (image_.size() < n) {
    image_.resize(n);
    smoothed_.resize(n);
    rowSums3_.resize(n);
    mask_.resize(n);
  }
  if (rowMeans_.size() < height) {
    rowMeans_.resize(height);
    rowFirst_.resize(height);
    rowLast_.resize(height);
  }
  if (columnRuns_.size() < width) {
    columnRuns_.resize(width);
    columnFirst_.resize(width);
    columnLast_.resize(width);
  }
  blockSums_.assign(width / kBlockSize, 0);
  valueCounts_.resize(kValueLimit + 1);
  outputTable_.resize(kValueLimit);
}

// Decodes the little-endian input and takes the row means and the threshold on the way, so
// the input is read once while it is hot.
std::uint32_t DisplayConverter::decodeAndThreshold(std::span<const std::uint8_t> image16, std::size_t width,
                                                   std::size_t height) {
  const std::size_t blockRows = height / kBlockSize * kBlockSize;
  const std::size_t blockColumns = width / kBlockSize;
  std::uint32_t brightestBlock = 0;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* in = image16.data() + 2 * y * width;
    std::uint16_t* row = image_.data() + y * width;
    std::uint64_t sum = 0;
    for (std::size_t x = 0; x < width; ++x) {
      const auto v = static_cast<std::uint16_t>(in[2 * x] | (in[2 * x + 1] << 8));
      row[x] = v;
      sum += v;
    }
    rowMeans_[y] = sum / width;

    if (y >= blockRows) continue;
    for (std::size_t bx = 0; bx < blockColumns; ++bx) {
      std::uint32_t blockRow = 0;
      for (std::size_t x = bx * kBlockSize; x < (bx + 1) * kBlockSize; ++x) blockRow += row[x];
      blockSums_[bx] += blockRow;
    }
    if (y % kBlockSize == kBlockSize - 1) {
      for (std::size_t bx = 0; bx < blockColumns; ++bx) {
        brightestBlock = std::max(brightestBlock, blockSums_[bx] / static_cast<std::uint32_t>(kBlockSize * kBlockSize));
        blockSums_[bx] = 0;
      }
    }
  }
  return static_cast<std::uint32_t>(static_cast<double>(brightestBlock) * kThresholdFactor);
}

// The finger area is the union of two spans: per column, from the first to the last run of
// three exceeding pixels; per row, the same across the columns. Without such a run, the
// fall-back edges (height−3 and 2, width−3 and 2) still form a span when the image is under
// five pixels high or wide; that span is cut to the image instead of reaching past it.
void DisplayConverter::buildMask(std::uint32_t threshold, std::size_t width, std::size_t height) {
  std::fill_n(columnRuns_.begin(), width, std::uint8_t{0});
  std::fill_n(columnFirst_.begin(), width, -1);
  std::fill_n(columnLast_.begin(), width, -1);
  const int h = static_cast<int>(height);
  const int w = static_cast<int>(width);

  for (std::size_t y = 0; y < height; ++y) {
    const std::uint16_t* row = image_.data() + y * width;
    const int yi = static_cast<int>(y);
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t run = row[x] > threshold ? static_cast<std::uint8_t>(std::min(columnRuns_[x] + 1, kRunLength)) : 0;
      columnRuns_[x] = run;
      const bool full = run == kRunLength;
      columnFirst_[x] = (full && columnFirst_[x] < 0) ? yi - (kRunLength - 1) : columnFirst_[x];
      columnLast_[x] = full ? yi : columnLast_[x];
    }

    int first = -1;
    for (int x = 0; x + kRunLength - 1 < w; ++x) {
      if (row[x] > threshold && row[x + 1] > threshold && row[x + 2] > threshold) {
        first = x;
        break;
      }
    }
    int last = -1;
    if (first >= 0) {
      for (int x = w - 1;; --x) {  // a run exists, so this stops at or after `first` + 2
        if (row[x] > threshold && row[x - 1] > threshold && row[x - 2] > threshold) {
          last = x;
          break;
        }
      }
    } else if (w < 5) {
      first = std::max(w - kRunLength, 0);
      last = std::min(kRunLength - 1, w - 1);
    }
    rowFirst_[y] = first;
    rowLast_[y] = last;
  }

  for (std::size_t x = 0; x < width; ++x) {
    if (columnFirst_[x] < 0 && h < 5) {
      columnFirst_[x] = std::max(h - kRunLength, 0);
      columnLast_[x] = std::min(kRunLength - 1, h - 1);
    }
  }

  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* maskRow = mask_.data() + y * width;
    const int yi = static_cast<int>(y);
    const int first = rowFirst_[y];
    const int last = rowLast_[y];
    for (std::size_t x = 0; x < width; ++x) {
      const int xi = static_cast<int>(x);
      // A missing span is (-1, -1) and contains no pixel.
      const bool inColumn = yi >= columnFirst_[x] && yi <= columnLast_[x];
      const bool inRow = xi >= first && xi <= last;
      maskRow[x] = static_cast<std::uint8_t>(inColumn | inRow);
    }
  }
}

// Each row's finger pixels move by the difference between the row's mean and the mean of the
// five row means around it (the first or last five at the edges; all rows of an image under
// five rows high). Values stay within 0..65535.
void DisplayConverter::levelRows(std::size_t width, std::size_t height) {
  const int h = static_cast<int>(height);
  for (int y = 0; y < h; ++y) {
    int lo = 0;
    int hi = h - 1;
    if (h >= kLevelWindow) {
      if (y <= 1) {
        hi = kLevelWindow - 1;
      } else if (y >= h - 2) {
        lo = h - kLevelWindow;
      } else {
        lo = y - 2;
        hi = y + 2;
      }
    }
    std::uint64_t sum = 0;
    for (int r = lo; r <= hi; ++r) sum += rowMeans_[static_cast<std::size_t>(r)];
    const auto reference = static_cast<std::int64_t>(sum / static_cast<std::uint64_t>(hi - lo + 1));
    const std::int64_t shift = reference - static_cast<std::int64_t>(rowMeans_[static_cast<std::size_t>(y)]);
    if (shift == 0) continue;

    std::uint16_t* row = image_.data() + static_cast<std::size_t>(y) * width;
    const std::uint8_t* maskRow = mask_.data() + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < width; ++x) {
      const std::int64_t moved = std::clamp<std::int64_t>(row[x] + shift, 0, kMaxLevelled);
      row[x] = maskRow[x] ? static_cast<std::uint16_t>(moved) : row[x];
    }
  }
}

namespace {

// Sums of each pixel and its left and right neighbours, the edge pixel standing in for the
// missing one.
void SumAcross(const std::uint16_t* row, std::uint32_t* sums, std::size_t width) {
  if (width == 1) {
    sums[0] = 3u * row[0];
    return;
  }
  sums[0] = 2u * row[0] + row[1];
  for (std::size_t x = 1; x + 1 < width; ++x) sums[x] = static_cast<std::uint32_t>(row[x - 1]) + row[x] + row[x + 1];
  sums[width - 1] = static_cast<std::uint32_t>(row[width - 2]) + 2u * row[width - 1];
}

}  // namespace

// 3 × 3 box mean with edge replication, as across-sums and then down-sums (the replication
// is per axis, so the two passes add exactly the same nine values).
void DisplayConverter::smooth(std::size_t width, std::size_t height) {
  for (std::size_t y = 0; y < height; ++y) SumAcross(image_.data() + y * width, rowSums3_.data() + y * width, width);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint32_t* above = rowSums3_.data() + (y == 0 ? 0 : y - 1) * width;
    const std::uint32_t* here = rowSums3_.data() + y * width;
    const std::uint32_t* below = rowSums3_.data() + (y + 1 == height ? y : y + 1) * width;
    std::uint16_t* out = smoothed_.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) out[x] = static_cast<std::uint16_t>((above[x] + here[x] + below[x]) / 9u);
  }
}

// 9·v minus the eight neighbours is 10·v minus the 3 × 3 sum. The results replace the image
// (cut at kValueLimit − 1, see there) and the finger pixels are counted per value.
void DisplayConverter::sharpenAndCount(std::size_t width, std::size_t height) {
  for (std::size_t y = 0; y < height; ++y) SumAcross(smoothed_.data() + y * width, rowSums3_.data() + y * width, width);
  std::fill(valueCounts_.begin(), valueCounts_.end(), 0u);
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint32_t* above = rowSums3_.data() + (y == 0 ? 0 : y - 1) * width;
    const std::uint32_t* here = rowSums3_.data() + y * width;
    const std::uint32_t* below = rowSums3_.data() + (y + 1 == height ? y : y + 1) * width;
    const std::uint16_t* in = smoothed_.data() + y * width;
    std::uint16_t* out = image_.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) {
      const auto sharp = static_cast<std::int32_t>(10u * in[x]) - static_cast<std::int32_t>(above[x] + here[x] + below[x]);
      out[x] = static_cast<std::uint16_t>(std::clamp<std::int32_t>(sharp, 0, kValueLimit - 1));
    }
    const std::uint8_t* maskRow = mask_.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) ++valueCounts_[maskRow[x] ? out[x] : kUncounted];
  }
}

// Folds stretch, inversion and equalisation into one table from sharpened value to output
// byte. Pixels outside the finger are 0 after the mask is applied, stretch to 0 in every
// case and so end as 255; they never reach this table.
void DisplayConverter::buildOutputTable() {
  // Stretch limits from the histogram of the finger pixels above 0.
  std::array<std::uint64_t, kStretchBins> bins{};
  std::uint64_t counted = 0;
  for (std::uint32_t v = 1; v < kValueLimit; ++v) {
    bins[v >> kStretchShift] += valueCounts_[v];
    counted += valueCounts_[v];
  }
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  if (counted > 0) {
    const std::uint64_t tail = counted * kStretchTailPercent / 100;
    std::uint64_t running = 0;
    std::uint32_t bin = 0;
    for (; bin < kStretchBins; ++bin) {
      running += bins[bin];
      if (running > tail) break;
    }
    low = bin << kStretchShift;
    running = 0;
    bin = kStretchBins - 1;
    for (;; --bin) {
      running += bins[bin];
      if (running > tail || bin == 0) break;
    }
    high = bin << kStretchShift;
  }

  // Stretch and invert: outputTable_ first holds 255 − stretched value, and the finger pixels
  // are counted per inverted value for the equalisation.
  std::array<std::uint64_t, 256> invertedCounts{};
  const bool stretches = counted > 0 && low < high;
  const std::uint32_t span = high - low;
  std::uint32_t quotient = 0;   // (v − low) · 255 / span, stepped instead of divided
  std::uint32_t remainder = 0;
  for (std::uint32_t v = 0; v < kValueLimit; ++v) {
    std::uint32_t stretched = 0;
    if (stretches && v > high) {
      stretched = 255;
    } else if (stretches && v >= low) {
      if (v > low) {
        remainder += 255;
        while (remainder >= span) {
          remainder -= span;
          ++quotient;
        }
      }
      stretched = quotient;
    }
    const auto inverted = static_cast<std::uint8_t>(255 - stretched);
    outputTable_[v] = inverted;
    invertedCounts[inverted] += valueCounts_[v];
  }

  // Equalise: cumulative counts scaled to 0..255.
  std::array<std::uint8_t, 256> equalised{};
  std::uint64_t total = 0;
  for (const std::uint64_t c : invertedCounts) total += c;
  std::uint64_t cumulative = 0;
  for (std::size_t u = 0; u < 256; ++u) {
    cumulative += invertedCounts[u];
    equalised[u] = total == 0 ? 0 : static_cast<std::uint8_t>(cumulative * 255 / total);
  }
  for (std::uint32_t v = 0; v < kValueLimit; ++v) outputTable_[v] = equalised[outputTable_[v]];
}

bool DisplayConverter::convert(std::span<const std::uint8_t> image16, std::span<std::uint8_t> image8, int width,
                               int height) {
  if (width < 0 || height < 0) return false;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const std::size_t n = w * h;
  if (image16.size() / 2 < n || image8.size() < n) return false;
  if (n == 0) return true;

  prepare(w, h);
  const std::uint32_t threshold = decodeAndThreshold(image16, w, h);
  buildMask(threshold, w, h);
  levelRows(w, h);
  smooth(w, h);
  sharpenAndCount(w, h);
  buildOutputTable();
  for (std::size_t i = 0; i < n; ++i) image8[i] = mask_[i] ? outputTable_[image_[i]] : std::uint8_t{255};
  return true;
}

bool Convert16To8(std::span<const std::uint8_t> image16, std::span<std::uint8_t> image8, int width, int height) {
  thread_local DisplayConverter converter;
  return converter.convert(image16, image8, width, height);
}

}  // namespace dactyl::link
