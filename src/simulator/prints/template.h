#pragma once
// A finger template: what the virtual card keeps of an enrolled press and what
// it compares. A picture may come with dark or with bright ridges, and nothing
// in the pixels tells which; so minutiae are traced in both the dark and the
// bright lines of the picture, and each remembers which. Inverting a picture
// swaps the two sets and changes nothing else.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dactyl::sim {

enum class MinutiaKind : std::uint8_t { ending = 0, fork = 1 };

struct Minutia {
  float x = 0;  // pixels, picture coordinates
  float y = 0;
  float angle = 0;           // radians in [0, 2 pi)
  std::uint8_t quality = 0;  // 0 .. 255, from the local ridge clarity
  MinutiaKind kind = MinutiaKind::ending;
  bool bright = false;  // traced in the bright lines of the picture
};

struct Template {
  static constexpr int kBlock = 8;  // side of an orientation block, pixels

  int width = 0;  // picture size the template came from
  int height = 0;
  float period = 0;  // ridge period, pixels; 0 when no finger was found
  std::vector<Minutia> minutiae;
  // One byte per kBlock x kBlock block, row-major, ceil(width / kBlock) per row:
  // 0 = no finger, otherwise the ridge direction 1 + theta * 254 / pi.
  std::vector<std::uint8_t> blocks;

  int block_columns() const { return (width + kBlock - 1) / kBlock; }
  int block_rows() const { return (height + kBlock - 1) / kBlock; }
  bool empty() const { return minutiae.empty(); }
};

// Bytes for the card's state file: magic "DPT2", then width, height, period,
// the blocks and the minutiae, and a checksum.
std::vector<std::uint8_t> serialize(const Template& t);
// Empty result for anything that is not a complete, consistent template.
std::optional<Template> deserialize(std::span<const std::uint8_t> bytes);

}  // namespace dactyl::sim
