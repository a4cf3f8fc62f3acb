#include "fingerprint/defect_repair.h"

namespace dactyl::link {
namespace {

// Finds the nearest good columns of one defect after another. Defects come in scan order, so
// a run of adjacent defects shares its neighbours; each search remembers the stretch of
// defective columns it stepped over and the next search in the same row jumps across it
// instead of stepping again. That keeps a whole row linear in its width, where searching the
// list for every candidate column costs defects² × width.
class NeighbourFinder {
 public:
  NeighbourFinder(const DefectMap& map, int width) : map_(map), rightLimit_(width - kDefectBorder) {}

  // -1 where that side has no good column.
  int right(int row, int column) {
    // Known: columns rightFrom_+1 .. rightFound_-1 are defective and rightFound_ is good or at
    // the limit, so any column from rightFrom_ up to that stretch's end shares the answer.
    const bool cached = row == rightRow_ && column >= rightFrom_ && column < rightFound_;
    if (!cached) {
      int c = column + 1;
      while (c < rightLimit_ && map_.isDefective(row, c)) ++c;
      rightRow_ = row;
      rightFrom_ = column;
      rightFound_ = c;
    }
    return rightFound_ < rightLimit_ ? rightFound_ : -1;
  }

  int left(int row, int column) {
    // Known: columns leftFound_+1 .. leftTop_ are defective; leftFound_ is good when >= 2.
    int c = column - 1;
    while (c >= kDefectBorder) {
      if (row == leftRow_ && c <= leftTop_ && c > leftFound_) {
        c = leftFound_;
        break;
      }
      if (!map_.isDefective(row, c)) break;
      --c;
    }
    leftRow_ = row;
    leftTop_ = column - 1;
    leftFound_ = c;
    return c >= kDefectBorder ? c : -1;
  }

 private:
  const DefectMap& map_;
  int rightLimit_;
  int rightRow_ = -1;
  int rightFrom_ = 0;
  int rightFound_ = 0;
  int leftRow_ = -1;
  int leftTop_ = 0;
  int leftFound_ = 0;
};

}  // namespace

RepairResult RepairDefects(const DefectMap& map, const ImageGeometry& geometry, std::span<std::uint8_t> image) {
  if (!geometry.valid() || image.size() < geometry.imageBytes()) return RepairResult::kImageUnusable;

  // A good neighbour is never in the list, so writing a repaired pixel never changes a value
  // that a later defect reads: the image can be written in place once it is known that every
  // defect has a neighbour. The first pass only checks that, so a failure leaves it untouched.
  {
    NeighbourFinder finder(map, geometry.width);
    for (const DefectPixel& d : map.defects()) {
      if (!geometry.contains(d.row, d.column)) continue;
      const int right = finder.right(d.row, d.column);
      const int left = finder.left(d.row, d.column);
      if (right < 0 && left < 0) {
        return RepairResult::kNoGoodNeighbour;
      }
    }
  }

  NeighbourFinder finder(map, geometry.width);
  const int bpp = geometry.bytesPerPixel;
  const auto width = static_cast<std::size_t>(geometry.width);
  for (const DefectPixel& d : map.defects()) {
    if (!geometry.contains(d.row, d.column)) continue;
    int right = finder.right(d.row, d.column);
    int left = finder.left(d.row, d.column);
    if (right < 0) right = left;
    if (left < 0) left = right;
    const std::size_t rowStart = static_cast<std::size_t>(d.row) * width;
    const std::uint32_t mean = (ReadPixel(image, bpp, rowStart + static_cast<std::size_t>(right)) +
                                ReadPixel(image, bpp, rowStart + static_cast<std::size_t>(left))) /
                               2;
    WritePixel(image, bpp, rowStart + static_cast<std::size_t>(d.column), mean);
  }
  return RepairResult::kRepaired;
}

}  // namespace dactyl::link
