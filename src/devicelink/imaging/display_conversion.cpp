#include "imaging/display_conversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

// Speed notes. Only finger pixels reach the output, so the filters compute just the columns of
// each row that finger pixels depend on. Levelling, smoothing and sharpening are streamed
// through rings of three rows, each filter one row behind the one before, so their working set
// stays in the first-level cache. The pixel loops are written without branches and with
// restrict-qualified pointers so that the compiler vectorises them. Stretch, inversion and
// equalisation fold into one table lookup per pixel.

namespace dactyl::link {
namespace {

constexpr std::size_t kBlockSize = 16;        // threshold blocks are 16 × 16 pixels
constexpr double kThresholdFactor = 0.3;      // of the brightest block mean
constexpr int kRunLength = 3;                 // finger edge: three exceeding pixels in a line
constexpr int kSmallSide = 5;                 // below this the fall-back spans overlap
constexpr int kLevelWindow = 5;               // row means averaged for the level reference
constexpr std::uint32_t kStretchShift = 2;    // stretch histogram bin = value >> 2
constexpr std::uint32_t kStretchBins = 4096;  // ... capped at the last bin
constexpr std::uint64_t kStretchTailPercent = 2;
constexpr std::uint16_t kMaxPixel = std::numeric_limits<std::uint16_t>::max();
constexpr std::size_t kRing = 3;

// Every sharpened value from here up lands in the last stretch bin and is above any `high`
// the stretch can pick (at most 4095 << 2), so it becomes 255 exactly like the value itself
// would. Holding sharpened values below this bound lets a dense table cover all of them.
constexpr std::uint32_t kValueLimit = kStretchBins << kStretchShift;  // 16384

// Pixels outside the finger are 0 after the mask is applied, stretch to 0 in every case and
// so end as 255. They carry this value instead, whose table entry is 255.
constexpr std::uint16_t kOutsideFinger = kValueLimit;

// For columns lo..hi of a row: each pixel plus its left and right neighbours, the edge pixel
// standing in for the missing one.
void SumAcross(const std::uint16_t* __restrict row, std::uint32_t* __restrict sums, std::size_t width, int lo, int hi) {
  if (lo > hi) return;
  const auto last = static_cast<int>(width) - 1;
  auto at = [&](int x) { return static_cast<std::uint32_t>(row[std::clamp(x, 0, last)]); };
  if (lo == 0) sums[0] = at(-1) + at(0) + at(1);
  if (hi == last && last > 0) sums[last] = at(last - 1) + at(last) + at(last + 1);
  const int from = std::max(lo, 1);
  const int to = std::min(hi, last - 1);
  if (from > to) return;
  for (auto x = static_cast<std::size_t>(from); x <= static_cast<std::size_t>(to); ++x) {
    sums[x] = static_cast<std::uint32_t>(row[x - 1]) + row[x] + row[x + 1];
  }
}

// The first index in [from, to) whose byte is set, or `to`; eight bytes at a time.
std::size_t first_set(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
  std::size_t x = from;
  for (; x + 8 <= to; x += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + x, sizeof word);
    if (word != 0) break;
  }
  for (; x < to; ++x) {
    if (bytes[x] != 0) return x;
  }
  return to;
}

// The last index in [from, to) whose byte is set; bytes[from] must be set.
std::size_t last_set(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
  std::size_t end = to;  // bytes from `end` on are clear
  while (end - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + end - 8, sizeof word);
    if (word != 0) break;
    end -= 8;
  }
  std::size_t x = end - 1;
  while (bytes[x] == 0) --x;
  return x;
}

// Where a line of `size` pixels without a run still gets a span: the fall-back edges
// (first = size − 3, last = 2) overlap when size < 5. Cut to the line; false when no span.
bool FallbackSpan(int size, int& first, int& last) {
  if (size >= kSmallSide) return false;
  first = std::max(size - kRunLength, 0);
  last = std::min(kRunLength - 1, size - 1);
  return true;
}

}  // namespace

void DisplayConverter::prepare(std::size_t width, std::size_t height) {
  width_ = width;
  height_ = height;
  const std::size_t n = width * height;
  if (image_.size() < n) {
    image_.resize(n);
    mask_.resize(n);
  }
  if (row_means_.size() < height) {
    row_means_.resize(height);
    row_first_.resize(height);
    row_last_.resize(height);
    row_event_start_.resize(height + 2);
    row_event_end_.resize(height + 2);
    finger_columns_.resize(height);
    smoothed_sums_columns_.resize(height);
    smoothed_columns_.resize(height);
    levelled_sums_columns_.resize(height);
  }
  if (column_first_.size() < width) {
    column_first_.resize(width);
    column_last_.resize(width);
    column_found_.resize(width);
    column_fresh_.resize(width);
    column_inside_.resize(width);
    starting_columns_.resize(width);
    ending_columns_.resize(width);
    levelled_sums_.resize(kRing * width);
    smoothed_.resize(kRing * width);
    smoothed_sums_.resize(kRing * width);
  }
  block_sums_.assign(width / kBlockSize, 0);
  value_counts_.resize(kOutsideFinger + 1);
  output_table_.resize(kOutsideFinger + 1);
}

// Decodes the little-endian input and takes the row means and the threshold on the way, so
// the input is read once. The threshold is 0.3 × the largest mean of the complete 16 × 16
// blocks from the top-left corner.
std::uint16_t DisplayConverter::decode_and_threshold(std::span<const std::uint8_t> image16) {
  const std::size_t width = width_;
  const std::size_t block_rows = height_ / kBlockSize * kBlockSize;
  const std::size_t block_columns = width / kBlockSize;
  std::uint32_t brightest_block = 0;
  for (std::size_t y = 0; y < height_; ++y) {
    const std::uint8_t* __restrict in = image16.data() + 2 * y * width;
    std::uint16_t* __restrict row = image_.data() + y * width;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(row, in, 2 * width);
    } else {
      for (std::size_t x = 0; x < width; ++x) row[x] = static_cast<std::uint16_t>(in[2 * x] | (in[2 * x + 1] << 8));
    }
    std::uint64_t sum = 0;
    for (std::size_t start = 0; start < width; start += 65536) {  // 65536 × 65535 fits 32 bits
      const std::size_t end = std::min(width, start + 65536);
      std::uint32_t part = 0;
      for (std::size_t x = start; x < end; ++x) part += row[x];
      sum += part;
    }
    row_means_[y] = static_cast<std::uint32_t>(sum / width);

    if (y >= block_rows) continue;
    for (std::size_t bx = 0; bx < block_columns; ++bx) {
      std::uint32_t block_row = 0;
      for (std::size_t x = bx * kBlockSize; x < (bx + 1) * kBlockSize; ++x) block_row += row[x];
      block_sums_[bx] += block_row;
    }
    if (y % kBlockSize == kBlockSize - 1) {
      for (std::size_t bx = 0; bx < block_columns; ++bx) {
        brightest_block =
            std::max(brightest_block, block_sums_[bx] / static_cast<std::uint32_t>(kBlockSize * kBlockSize));
        block_sums_[bx] = 0;
      }
    }
  }
  // At most 0.3 × 65535, so it fits the pixel type.
  return static_cast<std::uint16_t>(static_cast<double>(brightest_block) * kThresholdFactor);
}

// The finger area is the union of two kinds of span: per row, from the first to the last run
// of three exceeding pixels; per column, the same down the rows. A line without such a run
// has no span (-1, -1), except for the fall-back span of a line under five pixels long, which
// is cut to the image instead of reaching past it.
void DisplayConverter::build_mask(std::uint16_t threshold) {
  const std::size_t width = width_;
  const int w = static_cast<int>(width_);
  std::uint8_t* exceeds = mask_.data();                   // the mask buffer holds the exceed flags first
  std::uint8_t* __restrict runs = column_inside_.data();  // scratch: run of three starts here
  std::uint8_t* __restrict found = column_found_.data();
  std::uint8_t* __restrict fresh = column_fresh_.data();
  int* column_first = column_first_.data();
  std::fill_n(found, width, std::uint8_t{0});
  std::fill_n(column_first, width, -1);

  for (std::size_t y = 0; y < height_; ++y) {
    const std::uint16_t* __restrict row = image_.data() + y * width;
    std::uint8_t* __restrict e = exceeds + y * width;
    for (std::size_t x = 0; x < width; ++x) e[x] = row[x] > threshold ? 1 : 0;

    int first = -1;
    int last = -1;
    if (w >= kRunLength) {
      const std::size_t starts = width - (kRunLength - 1);
      for (std::size_t x = 0; x < starts; ++x) runs[x] = e[x] & e[x + 1] & e[x + 2];
      const std::size_t x = first_set(runs, 0, starts);
      if (x < starts) {
        first = static_cast<int>(x);
        last = static_cast<int>(last_set(runs, x, starts)) + (kRunLength - 1);
      }
    }
    if (first < 0) FallbackSpan(w, first, last);
    row_first_[y] = first;
    row_last_[y] = last;

    // A column's first run is the first row whose run of three (rows y−2..y) is complete.
    // Only rows where some column meets its first run are visited pixel by pixel.
    if (y + 1 < static_cast<std::size_t>(kRunLength)) continue;
    const std::uint8_t* __restrict b = e - width;
    const std::uint8_t* __restrict c = b - width;
    std::uint8_t any = 0;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t full = e[x] & b[x] & c[x];
      fresh[x] = full & static_cast<std::uint8_t>(~found[x]);
      found[x] |= full;
      any |= fresh[x];
    }
    if (any == 0) continue;
    for (std::size_t x = first_set(fresh, 0, width); x < width; x = first_set(fresh, x + 1, width)) {
      column_first[x] = static_cast<int>(y) - (kRunLength - 1);
    }
  }
  find_column_spans(exceeds);
  write_mask();
}

// The last run of each column that has one, scanning up from the bottom row; stops once every
// such column is settled.
void DisplayConverter::find_column_spans(const std::uint8_t* exceeds) {
  const std::size_t width = width_;
  const int h = static_cast<int>(height_);
  std::uint8_t* __restrict found = column_found_.data();
  std::uint8_t* __restrict fresh = column_fresh_.data();
  int* column_first = column_first_.data();
  int* column_last = column_last_.data();
  std::size_t remaining = 0;
  for (std::size_t x = 0; x < width; ++x) {
    found[x] = column_first[x] >= 0 ? 0 : 1;  // columns without a run need no search
    remaining += found[x] == 0 ? 1 : 0;
    column_last[x] = -1;
  }
  for (int y = h - 1; y >= kRunLength - 1 && remaining > 0; --y) {
    const std::uint8_t* __restrict a = exceeds + static_cast<std::size_t>(y) * width;
    const std::uint8_t* __restrict b = a - width;
    const std::uint8_t* __restrict c = b - width;
    std::uint8_t any = 0;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t full = a[x] & b[x] & c[x];
      fresh[x] = full & static_cast<std::uint8_t>(~found[x]);
      found[x] |= full;
      any |= fresh[x];
    }
    if (any == 0) continue;
    for (std::size_t x = first_set(fresh, 0, width); x < width; x = first_set(fresh, x + 1, width)) {
      column_last[x] = y;
      --remaining;
    }
  }
  for (std::size_t x = 0; x < width; ++x) {
    if (column_first[x] < 0) FallbackSpan(h, column_first[x], column_last[x]);
  }
}

// Writes the mask over the exceed flags, row by row: the columns whose span covers the row
// (kept up to date from the rows where spans start and end), then the row's own span.
void DisplayConverter::write_mask() {
  const std::size_t width = width_;
  const std::size_t height = height_;
  const int* column_first = column_first_.data();
  const int* column_last = column_last_.data();

  // Columns sorted by the row where their span starts, and by the row after it ends.
  std::fill_n(row_event_start_.begin(), height + 2, 0u);
  std::fill_n(row_event_end_.begin(), height + 2, 0u);
  for (std::size_t x = 0; x < width; ++x) {
    if (column_first[x] < 0) continue;
    ++row_event_start_[static_cast<std::size_t>(column_first[x]) + 1];
    ++row_event_end_[static_cast<std::size_t>(column_last[x]) + 2];
  }
  for (std::size_t y = 1; y < height + 2; ++y) {
    row_event_start_[y] += row_event_start_[y - 1];
    row_event_end_[y] += row_event_end_[y - 1];
  }
  for (std::size_t x = 0; x < width; ++x) {
    if (column_first[x] < 0) continue;
    starting_columns_[row_event_start_[static_cast<std::size_t>(column_first[x])]++] = static_cast<std::uint32_t>(x);
    ending_columns_[row_event_end_[static_cast<std::size_t>(column_last[x]) + 1]++] = static_cast<std::uint32_t>(x);
  }
  // After the fill, entry y holds the end of row y's list, so row y's list begins at entry y − 1.

  std::uint8_t* inside = column_inside_.data();
  std::fill_n(inside, width, std::uint8_t{0});
  for (std::size_t y = 0; y < height; ++y) {
    for (std::uint32_t i = y == 0 ? 0 : row_event_start_[y - 1]; i < row_event_start_[y]; ++i)
      inside[starting_columns_[i]] = 1;
    for (std::uint32_t i = y == 0 ? 0 : row_event_end_[y - 1]; i < row_event_end_[y]; ++i)
      inside[ending_columns_[i]] = 0;
    std::uint8_t* mask_row = mask_.data() + y * width;
    std::memcpy(mask_row, inside, width);
    if (row_first_[y] >= 0) std::fill(mask_row + row_first_[y], mask_row + row_last_[y] + 1, std::uint8_t{1});
    const std::size_t first = first_set(mask_row, 0, width);
    finger_columns_[y] = first == width
                             ? kNoColumns
                             : Columns{static_cast<int>(first), static_cast<int>(last_set(mask_row, first, width))};
  }
}

// Only the finger pixels' results matter, so each filter computes just the columns that the
// next one reads: sharpening the finger columns of a row needs the smoothed sums of the rows
// around it, those need the smoothed pixels one column further out, and those the levelled
// sums of the rows around them.
void DisplayConverter::plan_rows() {
  const int h = static_cast<int>(height_);
  const int last = static_cast<int>(width_) - 1;
  auto hull_of_three = [h](const std::vector<Columns>& rows, int y) {
    Columns hull = kNoColumns;
    for (int r = std::max(y - 1, 0); r <= std::min(y + 1, h - 1); ++r) {
      hull.lo = std::min(hull.lo, rows[static_cast<std::size_t>(r)].lo);
      hull.hi = std::max(hull.hi, rows[static_cast<std::size_t>(r)].hi);
    }
    return hull;
  };
  for (int y = 0; y < h; ++y) {
    const Columns sums = hull_of_three(finger_columns_, y);
    smoothed_sums_columns_[static_cast<std::size_t>(y)] = sums;
    smoothed_columns_[static_cast<std::size_t>(y)] =
        sums.lo > sums.hi ? kNoColumns : Columns{std::max(sums.lo - 1, 0), std::min(sums.hi + 1, last)};
  }
  for (int y = 0; y < h; ++y) levelled_sums_columns_[static_cast<std::size_t>(y)] = hull_of_three(smoothed_columns_, y);
}

// The finger pixels of row y move by the difference between the mean of five row means
// around it (the first or last five at the edges; all rows of an image under five rows high)
// and the row's own mean, staying within 0..65535.
void DisplayConverter::level_row(std::size_t y) {
  const std::size_t width = width_;
  const int h = static_cast<int>(height_);
  const int yi = static_cast<int>(y);
  int lo = 0;
  int hi = h - 1;
  if (h >= kLevelWindow) {
    if (yi <= 1) {
      hi = kLevelWindow - 1;
    } else if (yi >= h - 2) {
      lo = h - kLevelWindow;
    } else {
      lo = yi - 2;
      hi = yi + 2;
    }
  }
  std::uint64_t sum = 0;
  for (int r = lo; r <= hi; ++r) sum += row_means_[static_cast<std::size_t>(r)];
  const auto reference = static_cast<std::int32_t>(sum / static_cast<std::uint64_t>(hi - lo + 1));
  const std::int32_t shift = reference - static_cast<std::int32_t>(row_means_[y]);

  // Only finger pixels move, and they all lie within the row's finger columns.
  const Columns finger = finger_columns_[y];
  std::uint16_t* __restrict row = image_.data() + y * width;
  const std::uint8_t* __restrict mask_row = mask_.data() + y * width;
  // Both means lie in 0..65535, so the shift's size fits the pixel type; cutting the move to
  // the room left in the pixel is the clamp to 0..65535.
  if (shift > 0 && finger.lo <= finger.hi) {
    const auto up = static_cast<std::uint16_t>(shift);
    for (auto x = static_cast<std::size_t>(finger.lo); x <= static_cast<std::size_t>(finger.hi); ++x) {
      const std::uint16_t move = std::min(static_cast<std::uint16_t>(kMaxPixel - row[x]), up);
      row[x] = static_cast<std::uint16_t>(row[x] + (mask_row[x] ? move : 0));
    }
  } else if (shift < 0 && finger.lo <= finger.hi) {
    const auto down = static_cast<std::uint16_t>(-shift);
    for (auto x = static_cast<std::size_t>(finger.lo); x <= static_cast<std::size_t>(finger.hi); ++x) {
      const std::uint16_t move = std::min(row[x], down);
      row[x] = static_cast<std::uint16_t>(row[x] - (mask_row[x] ? move : 0));
    }
  }
  const Columns sums = levelled_sums_columns_[y];
  SumAcross(row, levelled_sums_.data() + (y % kRing) * width, width, sums.lo, sums.hi);
}

// 3 × 3 box mean with edge replication: the down-sums of the across-sums (replication is per
// axis, so they add exactly the same nine values).
void DisplayConverter::smooth_row(std::size_t y) {
  const std::size_t width = width_;
  const std::size_t up = y == 0 ? 0 : y - 1;
  const std::size_t down = y + 1 == height_ ? y : y + 1;
  const std::uint32_t* __restrict above = levelled_sums_.data() + (up % kRing) * width;
  const std::uint32_t* __restrict here = levelled_sums_.data() + (y % kRing) * width;
  const std::uint32_t* __restrict below = levelled_sums_.data() + (down % kRing) * width;
  std::uint16_t* __restrict out = smoothed_.data() + (y % kRing) * width;
  const Columns columns = smoothed_columns_[y];
  if (columns.lo > columns.hi) return;  // then no sums are needed either
  // Nine values of at most 65535 sum to less than 2^24, exact as a float; the quotient is
  // correctly rounded and a ninth is far wider than its rounding error near 65535, so
  // truncating it gives exactly the integer division, which vectorises poorly.
  for (auto x = static_cast<std::size_t>(columns.lo); x <= static_cast<std::size_t>(columns.hi); ++x) {
    const auto sum = static_cast<std::int32_t>(above[x] + here[x] + below[x]);
    out[x] = static_cast<std::uint16_t>(static_cast<float>(sum) / 9.0f);
  }
  const Columns sums = smoothed_sums_columns_[y];
  SumAcross(out, smoothed_sums_.data() + (y % kRing) * width, width, sums.lo, sums.hi);
}

// 9·v minus the eight neighbours is 10·v minus the 3 × 3 sum; results of 0 or less become 0.
// The results replace row y of the image, held below kValueLimit (see there) and set to
// kOutsideFinger outside the finger; the finger pixels are counted per value.
void DisplayConverter::sharpen_row(std::size_t y) {
  const std::size_t width = width_;
  const std::size_t up = y == 0 ? 0 : y - 1;
  const std::size_t down = y + 1 == height_ ? y : y + 1;
  const std::uint32_t* __restrict above = smoothed_sums_.data() + (up % kRing) * width;
  const std::uint32_t* __restrict here = smoothed_sums_.data() + (y % kRing) * width;
  const std::uint32_t* __restrict below = smoothed_sums_.data() + (down % kRing) * width;
  const std::uint16_t* __restrict in = smoothed_.data() + (y % kRing) * width;
  const std::uint8_t* __restrict mask_row = mask_.data() + y * width;
  std::uint16_t* __restrict out = image_.data() + y * width;
  const Columns finger = finger_columns_[y];
  if (finger.lo > finger.hi) return;
  const auto lo = static_cast<std::size_t>(finger.lo);
  const auto hi = static_cast<std::size_t>(finger.hi);
  for (std::size_t x = lo; x <= hi; ++x) {
    const std::int32_t sharp =
        static_cast<std::int32_t>(10u * in[x]) - static_cast<std::int32_t>(above[x] + here[x] + below[x]);
    const auto held = static_cast<std::uint16_t>(std::min(std::max(sharp, 0), std::int32_t{kValueLimit - 1}));
    out[x] = mask_row[x] ? held : kOutsideFinger;
  }
  // Gaps in the finger columns count into the spare slot kOutsideFinger, which is ignored.
  std::uint32_t* counts = value_counts_.data();
  for (std::size_t x = lo; x <= hi; ++x) ++counts[out[x]];
}

// Levelling, smoothing and sharpening, each one row behind the step before, so that every
// 3 × 3 filter finds its three rows in the rings.
void DisplayConverter::filter_rows() {
  plan_rows();
  std::fill(value_counts_.begin(), value_counts_.end(), 0u);
  for (std::size_t t = 0; t < height_ + 2; ++t) {
    if (t < height_) level_row(t);
    if (t >= 1 && t - 1 < height_) smooth_row(t - 1);
    if (t >= 2) sharpen_row(t - 2);
  }
}

// Folds stretch, inversion and equalisation into one table from sharpened value to display
// byte, for the values the finger area holds, and kOutsideFinger to 255.
void DisplayConverter::build_output_table() {
  const std::uint32_t* counts = value_counts_.data();
  std::uint32_t top = kValueLimit - 1;  // the largest value in the finger area
  while (top > 0 && counts[top] == 0) --top;

  // Stretch limits: the 2 % tails of the finger pixels above 0, in bins of four values.
  std::array<std::uint64_t, kStretchBins> bins{};
  for (std::uint32_t bin = 0; bin <= top >> kStretchShift; ++bin) {
    const std::uint32_t* c = counts + (bin << kStretchShift);
    bins[bin] = std::uint64_t{c[0]} + c[1] + c[2] + c[3];
  }
  bins[0] -= counts[0];  // only values above 0 count
  std::uint64_t counted = 0;
  for (const std::uint64_t b : bins) counted += b;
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
    for (bin = kStretchBins - 1; bin > 0; --bin) {  // reaching bin 0 means bin 0
      running += bins[bin];
      if (running > tail) break;
    }
    high = bin << kStretchShift;
  }

  // The stretch (v − low) · 255 / (high − low) maps contiguous ranges of values to one result
  // each: result s starts at low + ⌈s · (high − low) / 255⌉ (s = 255 from high up, s = 0 below
  // low). Working per range, the table is filled with 256 runs instead of a division per value.
  const bool stretches = counted > 0 && low < high;
  const std::uint32_t end = top + 1;
  std::array<std::uint32_t, 257> starts{};
  for (std::uint32_t s = 1; s < 256; ++s) {
    starts[s] = stretches ? std::min(end, low + (s * (high - low) + 254) / 255) : end;
  }
  starts[256] = end;

  // Inversion turns s into 255 − s; equalise the finger area over those.
  std::array<std::uint64_t, 256> inverted_counts{};
  for (std::uint32_t s = 0; s < 256; ++s) {
    std::uint64_t sum = 0;
    for (std::uint32_t v = starts[s]; v < starts[s + 1]; ++v) sum += counts[v];
    inverted_counts[255 - s] = sum;
  }
  std::array<std::uint8_t, 256> equalised{};
  std::uint64_t total = 0;
  for (const std::uint64_t c : inverted_counts) total += c;
  std::uint64_t cumulative = 0;
  for (std::size_t u = 0; u < 256; ++u) {
    cumulative += inverted_counts[u];
    equalised[u] = total == 0 ? 0 : static_cast<std::uint8_t>(cumulative * 255 / total);
  }

  std::uint8_t* table = output_table_.data();
  for (std::uint32_t s = 0; s < 256; ++s) std::fill(table + starts[s], table + starts[s + 1], equalised[255 - s]);
  table[kOutsideFinger] = 255;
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
  build_mask(decode_and_threshold(image16));
  filter_rows();
  build_output_table();
  write_output(image8);
  return true;
}

// Outside its finger columns a row is background (255); within them the sharpened values,
// with kOutsideFinger for the gaps, go through the table.
void DisplayConverter::write_output(std::span<std::uint8_t> image8) const {
  const std::size_t width = width_;
  const std::uint8_t* __restrict table = output_table_.data();
  for (std::size_t y = 0; y < height_; ++y) {
    std::uint8_t* out = image8.data() + y * width;
    const Columns finger = finger_columns_[y];
    if (finger.lo > finger.hi) {
      std::fill_n(out, width, std::uint8_t{255});
      continue;
    }
    const auto lo = static_cast<std::size_t>(finger.lo);
    const auto hi = static_cast<std::size_t>(finger.hi);
    std::fill(out, out + lo, std::uint8_t{255});
    const std::uint16_t* values = image_.data() + y * width;
    for (std::size_t x = lo; x <= hi; ++x) out[x] = table[values[x]];
    std::fill(out + hi + 1, out + width, std::uint8_t{255});
  }
}

bool Convert16To8(std::span<const std::uint8_t> image16, std::span<std::uint8_t> image8, int width, int height) {
  thread_local DisplayConverter converter;
  return converter.convert(image16, image8, width, height);
}

}  // namespace dactyl::link
