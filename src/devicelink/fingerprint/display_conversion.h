// Turns a 16-bit sensor image into an 8-bit picture for display: finds the finger area,
// levels the rows, smooths, sharpens, stretches the contrast, inverts and equalises the
// finger area; the background comes out white.
#pragma once

#include <cstdint>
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
  std::uint32_t decodeAndThreshold(std::span<const std::uint8_t> image16, std::size_t width, std::size_t height);
  void buildMask(std::uint32_t threshold, std::size_t width, std::size_t height);
  void levelRows(std::size_t width, std::size_t height);
  void smooth(std::size_t width, std::size_t height);
  void sharpenAndCount(std::size_t width, std::size_t height);
  void buildOutputTable();

  std::vector<std::uint16_t> image_;       // decoded input; later the sharpened values
  std::vector<std::uint16_t> smoothed_;
  std::vector<std::uint32_t> rowSums3_;    // horizontal sums of three neighbours
  std::vector<std::uint8_t> mask_;         // 1 = finger area
  std::vector<std::uint64_t> rowMeans_;
  std::vector<std::uint32_t> blockSums_;
  std::vector<std::uint8_t> columnRuns_;
  std::vector<int> columnFirst_;           // finger rows per column, first and last
  std::vector<int> columnLast_;
  std::vector<int> rowFirst_;              // finger columns per row, first and last
  std::vector<int> rowLast_;
  std::vector<std::uint32_t> valueCounts_; // masked pixels per sharpened value
  std::vector<std::uint8_t> outputTable_;  // sharpened value -> display byte
};

// Converts with a converter owned by the calling thread; safe to call from several threads.
bool Convert16To8(std::span<const std::uint8_t> image16, std::span<std::uint8_t> image8, int width, int height);

}  // namespace dactyl::link
