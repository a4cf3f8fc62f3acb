#include "imaging/defect_repair.h"

namespace dactyl::link {
namespace {

// Finds the nearest good columns of one defect after another. Defects come in scan order, so
// a run of adjacent defects shares its neighbours; each search remembers the stretch of
// defective columns it stepped over and the next search in the same row jumps across it
// instead of stepping again. That keeps a whole row linear in its width, where searching the
// list for every candidate column costs defects² × width.
class NeighbourFinder {
 public:
  NeighbourFinder(const DefectMap& map, int width)
      : map_(map), mapWidth_(map.geometry().width), rightLimit_(width - kDefectBorder) {}

  // Moves to the row of the next defect.
  void setRow(int row) {
    if (row == row_) return;
    row_ = row;
    flags_ = map_.rowFlags(row);
    rightFound_ = 0;  // nothing known about a new row
    rightFrom_ = 0;
    leftTop_ = 0;
    leftFound_ = 0;
  }

  // The nearest good column right of `column` in the current row; -1 when there is none.
  int right(int column) {
    // Known: columns rightFrom_+1 .. rightFound_-1 are defective and rightFound_ is good or at
    // the limit, so any column from rightFrom_ up to that stretch's end shares the answer.
    if (column < rightFrom_ || column >= rightFound_) {
      int c = column + 1;
      while (c < rightLimit_ && defective(c)) ++c;
      rightFrom_ = column;
      rightFound_ = c;
    }
    return rightFound_ < rightLimit_ ? rightFound_ : -1;
  }

  // The nearest good column left of `column` in the current row; -1 when there is none.
  int left(int column) {
    // Known: columns leftFound_+1 .. leftTop_ are defective; leftFound_ is good when >= 2.
    int c = column - 1;
    while (c >= kDefectBorder) {
      if (c <= leftTop_ && c > leftFound_) {
        c = leftFound_;
        break;
      }
      if (!defective(c)) break;
      --c;
    }
    leftTop_ = column - 1;
    leftFound_ = c;
    return c >= kDefectBorder ? c : -1;
  }

 private:
  bool defective(int column) const { return flags_ != nullptr && column < mapWidth_ && flags_[column] != 0; }

  const DefectMap& map_;
  int mapWidth_;
  int rightLimit_;
  int row_ = -1;
  const std::uint8_t* flags_ = nullptr;
  int rightFrom_ = 0;
  int rightFound_ = 0;
  int leftTop_ = 0;
  int leftFound_ = 0;
};

// True when row `row` has a column c, 2 <= c < width − 2, outside the defect list. Every
// listed pixel lies in the map and is defective there, so a listed defect has a good
// neighbour exactly when its row has such a column.
bool RowHasGoodColumn(const DefectMap& map, int row, int width) {
  for (int c = kDefectBorder; c < width - kDefectBorder; ++c) {
    if (!map.isDefective(row, c)) return true;
  }
  return false;
}

// Whether a defect lies in an image of the given (valid) size.
bool Inside(const DefectPixel& d, const ImageGeometry& geometry) {
  return static_cast<unsigned>(d.row) < static_cast<unsigned>(geometry.height) &&
         static_cast<unsigned>(d.column) < static_cast<unsigned>(geometry.width);
}

template <int BytesPerPixel>
void RepairAll(const DefectMap& map, const ImageGeometry& geometry, std::span<std::uint8_t> image) {
  NeighbourFinder finder(map, geometry.width);
  const auto width = static_cast<std::size_t>(geometry.width);
  for (const DefectPixel& d : map.defects()) {
    if (!Inside(d, geometry)) continue;
    finder.setRow(d.row);
    int right = finder.right(d.column);
    int left = finder.left(d.column);
    if (right < 0) right = left;
    if (left < 0) left = right;
    const std::size_t rowStart = static_cast<std::size_t>(d.row) * width;
    const std::uint32_t mean = (ReadPixel(image, BytesPerPixel, rowStart + static_cast<std::size_t>(right)) +
                                ReadPixel(image, BytesPerPixel, rowStart + static_cast<std::size_t>(left))) /
                               2;
    WritePixel(image, BytesPerPixel, rowStart + static_cast<std::size_t>(d.column), mean);
  }
}

}  // namespace

RepairResult RepairDefects(const DefectMap& map, const ImageGeometry& geometry, std::span<std::uint8_t> image) {
  if (!geometry.valid() || image.size() < geometry.imageBytes()) return RepairResult::kImageUnusable;

  // A good neighbour is never in the list, so writing a repaired pixel never changes a value
  // that a later defect reads: the image can be written in place once it is known that every
  // defect has a neighbour. This first pass only checks that, so a refusal leaves the image
  // untouched; in scan order each row is checked once.
  int checkedRow = -1;
  for (const DefectPixel& d : map.defects()) {
    if (!Inside(d, geometry) || d.row == checkedRow) continue;
    if (!RowHasGoodColumn(map, d.row, geometry.width)) return RepairResult::kNoGoodNeighbour;
    checkedRow = d.row;
  }

  if (geometry.bytesPerPixel == 1) {
    RepairAll<1>(map, geometry, image);
  } else {
    RepairAll<2>(map, geometry, image);
  }
  return RepairResult::kRepaired;
}

}  // namespace dactyl::link
