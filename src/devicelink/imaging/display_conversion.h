// Turns a 16-bit sensor image into an 8-bit picture for display: finds the finger area,
// levels the rows, smooths, sharpens, stretches the contrast, inverts and equalises the
// finger area; the background comes out white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace dactyl::link {

// Holds the work buffers of the conversion so that repeated calls do not allocate. The
// buffers grow to the largest image seen and are kept. One converter must not be used by two
// threads at once; Convert16To8 below gives every thread its own.
class DisplayConverter {
 public:
  // image16: width × height little-endian 16-bit pixels (read only, never written).
  // image8:  receives width × height bytes. It may be the same memory as image16: the input is
  //          read completely before the first output byte is written.
  // Returns false, writing nothing, when width or height is negative or a buffer is too small.
  // An empty image (width or height 0) converts to nothing and returns true.
  bool convert(std::span<const std::uint8_t> image16, std::span<std::uint8_t> image8, int width, int height);

 private:
  void prepare(std::size_t width, std::size_t height);
  std::uint16_t decode_and_threshold(std::span<const std::uint8_t> image16);
  void build_mask(std::uint16_t threshold);
  void find_column_spans(const std::uint8_t* exceeds);
  void write_mask();
  void plan_rows();
  void filter_rows();
  void level_row(std::size_t y);
  void smooth_row(std::size_t y);
  void sharpen_row(std::size_t y);
  void build_output_table();
  void write_output(std::span<std::uint8_t> image8) const;

  // Columns lo..hi of a row; empty when lo > hi.
  struct Columns {
    int lo;
    int hi;
  };
  // Empty, and neutral for taking the hull with min and max.
  static constexpr Columns kNoColumns{std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};

  std::size_t width_ = 0;
  std::size_t height_ = 0;
  // Whole-image buffers.
  std::vector<std::uint16_t> image_;  // decoded input; each row is levelled, then sharpened
  std::vector<std::uint8_t> mask_;    // first the exceed flags, then 1 = finger area
  // Per row.
  std::vector<std::uint32_t> row_means_;
  std::vector<int> row_first_;  // finger span of the row, first and last column; -1 = none
  std::vector<int> row_last_;
  std::vector<std::uint32_t> row_event_start_;  // columns whose span starts or ends at a row,
  std::vector<std::uint32_t> row_event_end_;    // as offsets into the lists below
  // Columns each filter must compute in a row so that every finger pixel gets its value:
  // the finger pixels themselves, then what the filters behind them read.
  std::vector<Columns> finger_columns_;  // first to last finger pixel: levelled, sharpened
  std::vector<Columns> smoothed_sums_columns_;
  std::vector<Columns> smoothed_columns_;
  std::vector<Columns> levelled_sums_columns_;
  // Per column.
  std::vector<int> column_first_;  // finger span of the column, first and last row; -1 = none
  std::vector<int> column_last_;
  std::vector<std::uint8_t> column_found_;
  std::vector<std::uint8_t> column_fresh_;
  std::vector<std::uint8_t> column_inside_;
  std::vector<std::uint32_t> starting_columns_;
  std::vector<std::uint32_t> ending_columns_;
  std::vector<std::uint32_t> block_sums_;
  // Rings of three rows for the 3 × 3 filters, which run a row or two behind each other.
  std::vector<std::uint32_t> levelled_sums_;  // pixel plus left and right neighbours
  std::vector<std::uint16_t> smoothed_;
  std::vector<std::uint32_t> smoothed_sums_;
  // Histogram and the table from sharpened value to display byte.
  std::vector<std::uint32_t> value_counts_;
  std::vector<std::uint8_t> output_table_;
};

// Converts with a converter owned by the calling thread; safe to call from several threads.
bool Convert16To8(std::span<const std::uint8_t> image16, std::span<std::uint8_t> image8, int width, int height);

}  // namespace dactyl::link
