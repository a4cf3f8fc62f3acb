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
  std::uint16_t decodeAndThreshold(std::span<const std::uint8_t> image16);
  void buildMask(std::uint16_t threshold);
  void findColumnSpans(const std::uint8_t* exceeds);
  void writeMask();
  void planRows();
  void filterRows();
  void levelRow(std::size_t y);
  void smoothRow(std::size_t y);
  void sharpenRow(std::size_t y);
  void buildOutputTable();
  void writeOutput(std::span<std::uint8_t> image8) const;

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
  std::vector<std::uint32_t> rowMeans_;
  std::vector<int> rowFirst_;  // finger span of the row, first and last column; -1 = none
  std::vector<int> rowLast_;
  std::vector<std::uint32_t> rowEventStart_;  // columns whose span starts or ends at a row,
  std::vector<std::uint32_t> rowEventEnd_;    // as offsets into the lists below
  // Columns each filter must compute in a row so that every finger pixel gets its value:
  // the finger pixels themselves, then what the filters behind them read.
  std::vector<Columns> fingerColumns_;     // first to last finger pixel: levelled, sharpened
  std::vector<Columns> smoothedSumsColumns_;
  std::vector<Columns> smoothedColumns_;
  std::vector<Columns> levelledSumsColumns_;
  // Per column.
  std::vector<int> columnFirst_;  // finger span of the column, first and last row; -1 = none
  std::vector<int> columnLast_;
  std::vector<std::uint8_t> columnFound_;
  std::vector<std::uint8_t> columnFresh_;
  std::vector<std::uint8_t> columnInside_;
  std::vector<std::uint32_t> startingColumns_;
  std::vector<std::uint32_t> endingColumns_;
  std::vector<std::uint32_t> blockSums_;
  // Rings of three rows for the 3 × 3 filters, which run a row or two behind each other.
  std::vector<std::uint32_t> levelledSums_;  // pixel plus left and right neighbours
  std::vector<std::uint16_t> smoothed_;
  std::vector<std::uint32_t> smoothedSums_;
  // Histogram and the table from sharpened value to display byte.
  std::vector<std::uint32_t> valueCounts_;
  std::vector<std::uint8_t> outputTable_;
};

// Converts with a converter owned by the calling thread; safe to call from several threads.
bool Convert16To8(std::span<const std::uint8_t> image16, std::span<std::uint8_t> image8, int width, int height);

}  // namespace dactyl::link
